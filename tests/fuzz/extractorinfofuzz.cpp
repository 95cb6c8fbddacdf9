// libFuzzer target for the extractor's answer (yt-dlp -J): any bytes, read as the extractor's
// way reads them. A crash, a sanitizer report or offers that break the reader's promises (only
// http and https, bounded, a stream's selection plain) are a finding.

#include "capture/extractorinfo.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const CFoundVideo found = ExtractorInfo::Parse(json, QStringLiteral("http://127.0.0.1/watch"));
    Check(found.offers.size() <= ExtractorInfo::kMaxOffers);
    for (const CMediaOffer& offer : found.offers) {
        const QString scheme = QUrl(offer.url).scheme();
        Check(scheme == u"http" || scheme == u"https");
        Check(!offer.container.isEmpty() && offer.container.size() <= 5);
        for (const QChar c : offer.selection)
            Check(c.isLetterOrNumber() || QStringLiteral("-_.+/").contains(c));
    }
    return 0;
}
