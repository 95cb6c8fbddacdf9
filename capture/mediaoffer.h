#pragma once

#include <QString>

// One file of media a page offers: where it is and what is known of it before it is fetched.
struct CMediaOffer {
    // The address as it is asked for: http or https only.
    QString url;
    // The container as its usual extension without the dot ("mp4", "webm", "flv").
    QString container;
    // The picture's size in pixels; 0 where the page does not tell.
    int width = 0;
    int height = 0;
    qint64 size = -1; // bytes; -1 where the page does not tell
    bool audioOnly = false;
    // "HLS" or "DASH" for a stream the extractor fetches and puts together, "Extractor" for
    // one it reads from the page itself; empty for a file.
    QString stream;
    // For a stream: the extractor's format selection; empty for its best.
    QString selection;

    friend bool operator==(const CMediaOffer&, const CMediaOffer&) = default;
};
