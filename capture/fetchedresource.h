#pragma once

#include <QString>

// Something a tab fetched while it showed its page that may be the page's video.
struct CFetchedResource {
    enum class Kind {
        Hls,   // an HLS playlist (.m3u8)
        Dash,  // a DASH manifest (.mpd)
        Media, // a file the page's player asked for as media
    };
    QString url;
    Kind kind = Kind::Media;

    friend bool operator==(const CFetchedResource&, const CFetchedResource&) = default;
};
