/*
 * Collects the streaming playlists, manifests and media files that the page in a view requests.
 * interceptRequest sees each request and clears the list when a new main frame starts loading. It
 * adds whatever Classify accepts, and Resources returns a copy of the list. One mutex guards the
 * list between the two.
 */
#include "browser/fetchedmedia.h"

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

CFetchedMedia::CFetchedMedia(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

std::optional<CFetchedResource> CFetchedMedia::Classify(const QUrl& url, int resourceType)
{
    const QString scheme = url.scheme();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    const QString path = url.path().toLower();
    // The fragment is dropped, so page.m3u8#t=5 and page.m3u8 give one address. The file extension
    // is checked before the resource type, so a .mpd fetched as media counts as Dash.
    CFetchedResource resource{url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded)};
    if (path.endsWith(u".m3u8"))
        resource.kind = CFetchedResource::Kind::Hls;
    else if (path.endsWith(u".mpd"))
        resource.kind = CFetchedResource::Kind::Dash;
    else if (resourceType == QWebEngineUrlRequestInfo::ResourceTypeMedia)
        resource.kind = CFetchedResource::Kind::Media;
    else
        return std::nullopt;
    return resource;
}

void CFetchedMedia::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    std::lock_guard lock(m_mutex);
    // A new page in the tab: what the last one fetched is not this one's.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        m_resources.clear();
        return;
    }
    const auto resource = Classify(info.requestUrl(), info.resourceType());
    // Duplicates are compared as whole resources. Once kMaxResources are kept, later ones are
    // dropped until the next main frame.
    if (!resource || m_resources.size() >= kMaxResources || m_resources.contains(*resource))
        return;
    m_resources << *resource;
}

QList<CFetchedResource> CFetchedMedia::Resources() const
{
    std::lock_guard lock(m_mutex);
    return m_resources;
}
