#pragma once

#include "capture/mediaoffer.h"

#include <QList>
#include <QString>

// How the media a page offers are told apart and which one is proposed.
namespace MediaChoice {

// The offer proposed when there are several: a picture over sound alone, then the most
// pixels (a known size over an unknown one), then the largest file where known, then the
// page's order. -1 for none.
qsizetype BestIndex(const QList<CMediaOffer>& offers);

// The offer's quality as people read it: "1280×720", "720p", "Audio only", or "Video" when the
// page does not tell.
QString QualityText(const CMediaOffer& offer);

} // namespace MediaChoice
