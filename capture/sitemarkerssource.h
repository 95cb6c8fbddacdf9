#pragma once

#include "capture/videosource.h"

// The video site's own page: the markers of its video page give the direct address of its
// Flash Video, and its title marker the title. Nothing else is read.
class CSiteMarkersSource final : public CVideoSource {
public:
    std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) override;
};
