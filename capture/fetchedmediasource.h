#pragma once

#include "capture/videosource.h"

class CExtractorSource;

// What the tab fetched while showing its page: the playlists and manifests of the streams its
// player builds the picture from (which the extractor fetches), and the media files it asked
// for (which our own transfer fetches).
class CFetchedMediaSource final : public CVideoSource {
public:
    // With an extractor, a stream's playlist is asked for its qualities (and a sound alone),
    // each then offered on its own; without one, or when it cannot tell, the stream is offered
    // once, as its best. The extractor must outlive the source.
    explicit CFetchedMediaSource(CExtractorSource* extractor = nullptr) : m_pExtractor(extractor) {}

    std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) override;

private:
    CExtractorSource* m_pExtractor;
};
