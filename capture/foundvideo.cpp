/*
 * Builds the Referer and User-Agent lines for one media request, naming the page the way a browser
 * does by default.
 */
#include "capture/foundvideo.h"

QList<QByteArray> CFoundVideo::RequestHeaders(const QString& media) const
{
    QList<QByteArray> headers;
    const QUrl to(media);
    const QUrl from = page.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const bool web = from.scheme() == u"http" || from.scheme() == u"https";
    if (web && !from.host().isEmpty() && !(from.scheme() == u"https" && to.scheme() == u"http")) {
        const bool sameOrigin = from.scheme() == to.scheme() &&
                                from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
                                from.port(-1) == to.port(-1);
        const QUrl referrer =
            sameOrigin ? from : from.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
        headers << "Referer: " + referrer.toEncoded() + (sameOrigin ? "" : "/");
    }
    if (!userAgent.isEmpty())
        headers << "User-Agent: " + userAgent;
    return headers;
}
