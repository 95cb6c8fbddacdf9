#pragma once

#include "capture/fetchedresource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

// The page a browser tab shows, as the ways of finding its video read it. Any call that waits
// for the engine runs the event loop meanwhile: the tab may be gone when it returns, and the
// caller checks before it calls again.
class CVideoPage {
public:
    virtual ~CVideoPage() = default;

    // The page's address.
    virtual QUrl Address() const = 0;
    // The user agent the tab sends.
    virtual QByteArray UserAgent() const = 0;
    // The outer HTML of the document's HTML element; empty when there is none.
    virtual QString DocumentHtml() = 0;
    // Runs script in a script world of its own, apart from the page's scripts (which share the
    // document but cannot change what the script's own objects do), and returns its value; an
    // invalid value when none came.
    virtual QVariant RunIsolatedScript(const QString& script) = 0;
    // What the tab has fetched since its page began to load that may be the video: streams'
    // playlists and manifests, and media files, in the order asked for.
    virtual QList<CFetchedResource> FetchedResources() const { return {}; }
};
