#pragma once

#include "capture/mediaoffer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// What one way of finding a page's video found: the media on offer, in the page's order, the
// title to propose as the file's name, and how the media are to be asked for.
struct CFoundVideo {
    QList<CMediaOffer> offers; // never empty
    QString title;             // raw: the command cleans it before it becomes a name
    // The page the media were found on, sent as their referrer, and the tab's user agent;
    // both empty where the media are asked for as the program itself.
    QUrl page;
    QByteArray userAgent;
    // Whether the media are fetched with the cookies the browser holds for their host.
    bool sendsTabCookies = false;

    // The header lines every request for media sends: the tab's agent, and the page as a
    // browser names it to media: whole to its own origin, only its origin to another, and not
    // at all from https to http.
    QList<QByteArray> RequestHeaders(const QString& media) const;
};
