#pragma once

#include "capture/videosource.h"

// What the tab fetched while showing its page: the playlists and manifests of the streams its
// player builds the picture from (which the extractor fetches), and the media files it asked
// for (which our own transfer fetches).
class CFetchedMediaSource final : public CVideoSource {
public:
    std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) override;
};
