#pragma once

#include "capture/foundvideo.h"

#include <QByteArray>
#include <QString>

// What the extractor (yt-dlp -J) says of a page, read defensively: its output is as
// untrusted as the page it read. Only http and https addresses are taken; a format that needs
// the extractor (a stream, a picture without its sound) becomes a stream offer with the format's
// own selection, to be fetched through the extractor from the page's address; a single file
// that has both becomes a file offer for our own transfer. Bounded in what it reads and offers.
namespace ExtractorInfo {

// The longest output read; a longer one is no answer.
inline constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxOffers = 100;

// The offers and the title in json, for the page at pageUrl; no offers for anything else.
CFoundVideo Parse(const QByteArray& json, const QString& pageUrl);

} // namespace ExtractorInfo
