#include "browser/profilecookies.h"

#include <QDateTime>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace {

QByteArray KeyOf(const QNetworkCookie& cookie)
{
    return cookie.name() + '\0' + cookie.domain().toLower().toUtf8() + '\0' +
           cookie.path().toUtf8();
}

// Whether the cookie's domain covers host: a host-only cookie its own host, a domain cookie
// (a leading dot) that domain and every host below it.
bool DomainCovers(const QString& domain, const QString& host)
{
    if (domain.isEmpty())
        return false;
    if (!domain.startsWith(u'.'))
        return domain.compare(host, Qt::CaseInsensitive) == 0;
    const QStringView bare = QStringView(domain).mid(1);
    return !bare.isEmpty() && (bare.compare(host, Qt::CaseInsensitive) == 0 ||
                               QStringView(host).endsWith(domain, Qt::CaseInsensitive));
}

// A field of a cookie-file line may hold neither its separator nor a line's end.
bool FitsAField(QByteArrayView field)
{
    for (const char c : field) {
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

} // namespace

CProfileCookies::CProfileCookies(QWebEngineCookieStore* store, QObject* parent) : QObject(parent)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CProfileCookies::Add);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CProfileCookies::Remove);
    store->loadAllCookies();
}

void CProfileCookies::Add(const QNetworkCookie& cookie)
{
    m_cookies.insert(KeyOf(cookie), cookie);
    emit changed();
}

void CProfileCookies::Remove(const QNetworkCookie& cookie)
{
    if (m_cookies.remove(KeyOf(cookie)))
        emit changed();
}

QList<QByteArray> CProfileCookies::LinesFor(const QUrl& address) const
{
    QList<QByteArray> lines;
    const QString scheme = address.scheme().toLower();
    // The host's ASCII form, as the engine keeps cookie domains and the transfer sends it.
    const QString host = address.host(QUrl::EncodeUnicode);
    if ((scheme != u"http" && scheme != u"https") || host.isEmpty())
        return lines;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray boundHost = host.toLower().toUtf8();
    for (const QNetworkCookie& cookie : m_cookies) {
        if (!DomainCovers(cookie.domain(), host))
            continue;
        const bool session = cookie.isSessionCookie();
        if (!session && cookie.expirationDate() <= now)
            continue;
        const QByteArray path =
            cookie.path().isEmpty() ? QByteArrayLiteral("/") : cookie.path().toUtf8();
        if (cookie.name().isEmpty() || !FitsAField(cookie.name()) || !FitsAField(cookie.value()) ||
            !FitsAField(path) || !path.startsWith('/'))
            continue;
        // A session cookie's expiry is 0; one that expires at second 0 would read as one.
        const qint64 expires =
            session ? 0 : std::max<qint64>(1, cookie.expirationDate().toSecsSinceEpoch());
        lines << boundHost + "\tFALSE\t" + path + '\t' +
                     (cookie.isSecure() ? QByteArrayLiteral("TRUE") : QByteArrayLiteral("FALSE")) +
                     '\t' + QByteArray::number(expires) + '\t' + cookie.name() + '\t' +
                     cookie.value();
    }
    return lines;
}
