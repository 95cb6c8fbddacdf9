#pragma once

#include "capture/fetchedresource.h"

#include <QList>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

// Notes what one tab fetches that may be its video: HLS playlists, DASH manifests and media
// files, by address. Each navigation of the tab's main frame starts the record again, so it
// holds what the page shown now fetched. Bounded: the first ones only of a page that fetches
// very many.
class CFetchedMedia final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CFetchedMedia)

public:
    static constexpr qsizetype kMaxResources = 100;

    explicit CFetchedMedia(QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The record, in the order fetched, each address once.
    QList<CFetchedResource> Resources() const;
    // What a request for url of the engine's type would be noted as; nothing for the rest.
    static std::optional<CFetchedResource> Classify(const QUrl& url, int resourceType);

private:
    mutable std::mutex m_mutex; // the engine may ask from a thread of its own
    QList<CFetchedResource> m_resources;
};
