#pragma once

#include "capture/mediaoffer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What one way of finding a page's video found: the media on offer, best first or in the
// page's order, the title to propose as the file's name, and how the media are to be asked
// for.
struct CFoundVideo {
    QList<CMediaOffer> offers; // never empty
    QString title;             // raw: the command cleans it before it becomes a name
    // Header lines every request for the media sends (the page as referrer, the tab's agent).
    QList<QByteArray> headers;
    // Whether the media are fetched with the cookies the browser holds for their host.
    bool sendsTabCookies = false;
};
