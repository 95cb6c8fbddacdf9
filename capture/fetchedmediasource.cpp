/*
 * Builds offers from the resources the tab fetched, in the order the page gives them. A resource
 * is kept only if it has a web address with a host, and, when the page is not local, a host that
 * is not local. A media file becomes a file offer whose container comes from its address. An HLS
 * playlist or DASH manifest becomes the qualities the extractor reports for it, or a single stream
 * offer when the extractor gives nothing.
 */
#include "capture/fetchedmediasource.h"

#include "capture/extractorsource.h"
#include "capture/mediacontainers.h"
#include "capture/pagemediasource.h"
#include "capture/videopage.h"

std::optional<CFoundVideo> CFetchedMediaSource::Find(CVideoPage& page, const QString&)
{
    const QUrl address = page.Address();
    const bool pageIsLocal = CPageMediaSource::IsLocalHost(address.host());
    CFoundVideo found;
    for (const CFetchedResource& resource : page.FetchedResources()) {
        const QUrl url(resource.url);
        const QString scheme = url.scheme();
        if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
            (!pageIsLocal && CPageMediaSource::IsLocalHost(url.host())))
            continue;
        CMediaOffer offer;
        offer.url = resource.url;
        switch (resource.kind) {
        case CFetchedResource::Kind::Hls:
        case CFetchedResource::Kind::Dash: {
            offer.stream = resource.kind == CFetchedResource::Kind::Hls ? QStringLiteral("HLS")
                                                                        : QStringLiteral("DASH");
            // The extractor puts the parts together into an MP4.
            offer.container = MediaContainers::kFallback.toString();
            const std::optional<CFoundVideo> formats =
                m_pExtractor ? m_pExtractor->Ask(resource.url, page.UserAgent(), pageIsLocal)
                             : std::nullopt;
            // With no extractor or no answer, break leaves the switch and the stream itself is
            // offered once; its empty selection stands for its best.
            if (!formats)
                break;
            // Each quality of the stream, fetched from the playlist with its own selection.
            for (CMediaOffer quality : formats->offers) {
                // Offers the extractor fetches are labelled with the stream's kind, HLS or DASH,
                // instead of "Extractor"; direct files keep an empty stream.
                if (!quality.stream.isEmpty())
                    quality.stream = offer.stream;
                found.offers << quality;
            }
            // The playlist itself is not offered once its qualities are.
            continue;
        }
        case CFetchedResource::Kind::Media:
            // An extension that is missing or not known gives mp4, and the container alone decides
            // whether the offer is sound only.
            offer.container = MediaContainers::FromAddress(url);
            if (offer.container.isEmpty())
                offer.container = MediaContainers::kFallback.toString();
            offer.audioOnly = MediaContainers::IsAudioOnly(offer.container);
            break;
        }
        found.offers << offer;
    }
    if (found.offers.isEmpty())
        return std::nullopt;
    found.page = address;
    found.userAgent = page.UserAgent();
    found.sendsTabCookies = true;
    return found;
}
