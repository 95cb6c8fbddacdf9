#pragma once

#include "capture/foundvideo.h"

#include <QString>

#include <optional>

class CVideoPage;

// One way of finding the video of the page a tab shows. Download Video asks its ways in turn
// and takes what the first one that finds anything found.
class CVideoSource {
public:
    virtual ~CVideoSource() = default;

    // What this way finds on the page whose document's HTML is html; nothing when it finds no
    // medium. May run the event loop: page may be gone when it returns.
    virtual std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) = 0;
};
