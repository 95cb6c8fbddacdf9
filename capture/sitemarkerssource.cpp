/*
 * Reads the video site's own markers from the page HTML: a video id and a token, each ending at
 * the value-end marker, are turned into one direct Flash Video address, and the title markers
 * supply the title.
 */
#include "capture/sitemarkerssource.h"

#include "capture/mediacontainers.h"
#include "capture/pagetext.h"
#include "capture/videosite.h"

std::optional<CFoundVideo> CSiteMarkersSource::Find(CVideoPage&, const QString& html)
{
    QString videoId;
    QString token;
    ExtractBetween(html, QString::fromUtf16(VideoSite::kVideoIdStart),
                   QString::fromUtf16(VideoSite::kValueEnd), videoId);
    ExtractBetween(html, QString::fromUtf16(VideoSite::kTokenStart),
                   QString::fromUtf16(VideoSite::kValueEnd), token);
    // Both values are required, since the direct address is built from the pair.
    if (videoId.isEmpty() || token.isEmpty())
        return std::nullopt;

    CFoundVideo found;
    CMediaOffer offer;
    offer.url = VideoSite::DirectVideoUrl(videoId, token);
    offer.container = MediaContainers::kFlashVideo.toString();
    found.offers << offer;
    ExtractBetween(html, QString::fromUtf16(VideoSite::kTitleStart),
                   QString::fromUtf16(VideoSite::kTitleEnd), found.title);
    return found;
}
