#pragma once

#include <QByteArray>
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
};
