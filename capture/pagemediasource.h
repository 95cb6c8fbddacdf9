#pragma once

#include "capture/videosource.h"

#include <QJsonObject>
#include <QString>

// The media a page names itself: <video> and <audio> elements with their src and <source>
// children, og:video and og:video:secure_url, and the contentUrl of a JSON-LD VideoObject
// (anywhere in its document, an @graph included). Read by a script in a world of its own, so
// that nothing the page's scripts replace changes what is read. Only http and https addresses
// are offered; playlists of streams are passed over.
class CPageMediaSource final : public CVideoSource {
public:
    // The script that gathers the facts, and what it returns: JSON text of an object with
    // "base" (the document's base address), "title", "ogTitle", "media" (objects with "from",
    // "url", "type", "hint", "width", "height") and "jsonLd" (the texts of its scripts).
    static const QString& Script();
    // The largest facts text read; a longer one is taken as no facts.
    static constexpr qsizetype kMaxFactsBytes = 8 * 1024 * 1024;

    std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) override;

    // Whether host is this machine or one of its local networks: loopback, private and
    // link-local addresses, localhost and .local names. A page on the web gets none of them
    // fetched.
    static bool IsLocalHost(const QString& host);

    // What the facts the script gathered offer, in the page's order, each address once; the
    // title is the page's <title>, else og:title, else a VideoObject's name. Headers and
    // cookies are left to the caller.
    static CFoundVideo FromFacts(const QJsonObject& facts);
};
