#include "capture/mediachoice.h"

#include <tuple>

namespace MediaChoice {

qsizetype BestIndex(const QList<CMediaOffer>& offers)
{
    const auto rank = [](const CMediaOffer& offer) {
        // A height alone still says more than nothing; its width is taken as 16:9's.
        const qint64 width = offer.width > 0 ? offer.width : qint64(offer.height) * 16 / 9;
        return std::tuple(!offer.audioOnly, width * offer.height, offer.size);
    };
    qsizetype best = -1;
    for (qsizetype i = 0; i < offers.size(); ++i) {
        // Strictly better only: of equals, the page's first.
        if (best < 0 || rank(offers[i]) > rank(offers[best]))
            best = i;
    }
    return best;
}

QString QualityText(const CMediaOffer& offer)
{
    if (offer.audioOnly)
        return QStringLiteral("Audio only");
    if (offer.width > 0 && offer.height > 0)
        return QStringLiteral("%1\u00d7%2").arg(offer.width).arg(offer.height);
    if (offer.height > 0)
        return QStringLiteral("%1p").arg(offer.height);
    return QStringLiteral("Video");
}

} // namespace MediaChoice
