#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

class QWebEngineCookieStore;

// What a browser profile's cookie store holds, kept in step with it, so that a download made
// outside the engine can be sent the cookies the tab would send. The store only tells of
// cookies as they come and go; this keeps the tally.
class CProfileCookies final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CProfileCookies)

public:
    // Follows store from now on and asks it for everything it already holds.
    explicit CProfileCookies(QWebEngineCookieStore* store, QObject* parent = nullptr);

    // The cookies that the address's host is sent by the cookie rules of domain and expiry, as
    // lines of a Netscape cookie file bound to that host alone: a redirect to any other host,
    // even one the cookie's domain covers, gets none of them. Path and secure flag stay as the
    // cookie has them, for the transfer to apply to each request. Only http and https addresses
    // get any.
    QList<QByteArray> LinesFor(const QUrl& address) const;

    // How many cookies it knows of.
    qsizetype Count() const { return m_cookies.size(); }

signals:
    // The tally changed.
    void changed();

private:
    void Add(const QNetworkCookie& cookie);
    void Remove(const QNetworkCookie& cookie);

    // By name, domain and path: a cookie set again replaces the one it names.
    QHash<QByteArray, QNetworkCookie> m_cookies;
};
