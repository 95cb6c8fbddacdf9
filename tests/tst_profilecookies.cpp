#include "browser/profilecookies.h"
#include "net/filedownload.h"
#include "tests/support/scriptedhttpserver.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

// The cookies a browser profile holds, as a download made outside the engine is sent them:
// which ones an address gets, and where the transfer sends them, redirects included.
class TestProfileCookies final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linesFor_data();
    void linesFor();
    void cookieThatExpiresMeanwhileIsNotSent();
    void sentOnlyWhereTheRulesAllow();
    void removedCookieIsForgotten();

private:
    // Sets cookie in the profile, as a page at origin would, and waits until the tally has it.
    void Set(const QNetworkCookie& cookie, const QUrl& origin);
    QByteArray CookieHeaderOf(const QByteArray& request) const;

    std::unique_ptr<QWebEngineProfile> m_profile;
    CProfileCookies* m_cookies = nullptr;
};

namespace {

QNetworkCookie Cookie(const QByteArray& name, const QByteArray& value, const QString& domain = {},
                      const QString& path = QStringLiteral("/"))
{
    QNetworkCookie cookie(name, value);
    cookie.setDomain(domain);
    cookie.setPath(path);
    return cookie;
}

} // namespace

void TestProfileCookies::init()
{
    // Off the record: nothing of another run is loaded, nothing is kept.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_cookies = new CProfileCookies(m_profile->cookieStore(), m_profile.get());
    // The store starts working once a page uses the profile, as in every tab.
    auto* page = new QWebEnginePage(m_profile.get(), m_profile.get());
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->setHtml(QStringLiteral("<p>cookies</p>"));
    QVERIFY(loaded.wait(30000));
}

void TestProfileCookies::cleanup()
{
    m_profile.reset();
}

void TestProfileCookies::Set(const QNetworkCookie& cookie, const QUrl& origin)
{
    const qsizetype before = m_cookies->Count();
    m_profile->cookieStore()->setCookie(cookie, origin);
    QTRY_VERIFY(m_cookies->Count() > before);
}

QByteArray TestProfileCookies::CookieHeaderOf(const QByteArray& request) const
{
    for (const QByteArray& line : request.split('\n')) {
        if (line.startsWith("Cookie: "))
            return line.mid(8).trimmed();
    }
    return {};
}

void TestProfileCookies::linesFor_data()
{
    QTest::addColumn<QNetworkCookie>("cookie");
    QTest::addColumn<QUrl>("origin");
    QTest::addColumn<QUrl>("asked");
    QTest::addColumn<QByteArray>("line");

    const QUrl local(QStringLiteral("http://127.0.0.1:8080/watch"));
    QTest::newRow("a host's own cookie, bound to that host")
        << Cookie("member", "1") << local << QUrl("http://127.0.0.1:9000/media/clip.mp4")
        << QByteArray("127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\t1");
    QTest::newRow("not for another host")
        << Cookie("member", "1") << local << QUrl("http://127.0.0.2:8080/clip.mp4") << QByteArray();
    QTest::newRow("a host's own cookie is not its subdomains'")
        << Cookie("a", "1") << QUrl("http://example.com/") << QUrl("http://cdn.example.com/v.mp4")
        << QByteArray();
    QTest::newRow("a domain's cookie, bound to the one host asked for")
        << Cookie("a", "1", ".example.com") << QUrl("http://www.example.com/")
        << QUrl("http://cdn.example.com/v.mp4")
        << QByteArray("cdn.example.com\tFALSE\t/\tFALSE\t0\ta\t1");
    QTest::newRow("not for a name that merely ends the same")
        << Cookie("a", "1", ".example.com") << QUrl("http://www.example.com/")
        << QUrl("http://badexample.com/v.mp4") << QByteArray();
    QTest::newRow("its path is kept for each request to apply")
        << Cookie("deep", "1", {}, QStringLiteral("/media")) << local
        << QUrl("http://127.0.0.1/media/x.mp4")
        << QByteArray("127.0.0.1\tFALSE\t/media\tFALSE\t0\tdeep\t1");
    QNetworkCookie secure = Cookie("s", "1");
    secure.setSecure(true);
    QTest::newRow("a secure cookie says so")
        << secure << QUrl("https://127.0.0.1/") << QUrl("https://127.0.0.1/v.mp4")
        << QByteArray("127.0.0.1\tFALSE\t/\tTRUE\t0\ts\t1");
    QNetworkCookie lasting = Cookie("l", "1");
    lasting.setExpirationDate(QDateTime::fromSecsSinceEpoch(4102444800)); // 2100
    QTest::newRow("an expiry is kept")
        << lasting << local << QUrl("http://127.0.0.1/v.mp4")
        << QByteArray("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tl\t1");
    // The engine keeps a name's ASCII form; the address may come in Unicode.
    QTest::newRow("a name in another script")
        << Cookie("a", "1") << QUrl("http://xn--bcher-kva.example/")
        << QUrl("http://bücher.example/v.mp4")
        << QByteArray("xn--bcher-kva.example\tFALSE\t/\tFALSE\t0\ta\t1");
    QTest::newRow("no cookie for a file")
        << Cookie("member", "1") << local << QUrl("file:///etc/passwd") << QByteArray();
    QTest::newRow("no cookie for another scheme")
        << Cookie("member", "1") << local << QUrl("ftp://127.0.0.1/v.mp4") << QByteArray();
}

void TestProfileCookies::linesFor()
{
    QFETCH(QNetworkCookie, cookie);
    QFETCH(QUrl, origin);
    QFETCH(QUrl, asked);
    QFETCH(QByteArray, line);

    Set(cookie, origin);
    const QList<QByteArray> lines = m_cookies->LinesFor(asked);
    QCOMPARE(lines, line.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{line});
}

void TestProfileCookies::cookieThatExpiresMeanwhileIsNotSent()
{
    // The store does not tell when a cookie it holds expires.
    QNetworkCookie brief = Cookie("brief", "1");
    brief.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(2));
    Set(brief, QUrl(QStringLiteral("http://127.0.0.1/")));
    QCOMPARE(m_cookies->LinesFor(QUrl(QStringLiteral("http://127.0.0.1/v"))).size(), 1);
    QTest::qWait(2500);
    QVERIFY(m_cookies->LinesFor(QUrl(QStringLiteral("http://127.0.0.1/v"))).isEmpty());
}

void TestProfileCookies::sentOnlyWhereTheRulesAllow()
{
    // The media on 127.0.0.2: the transfer counts 127.0.0.1, as browsers do, among the hosts a
    // secure cookie may go to over plain HTTP.
    CScriptedHttpServer media(2);
    CScriptedHttpServer other; // 127.0.0.1: another host
    const QByteArray body(1000, 'v');
    media.Route("/media/away", CScriptedHttpServer::Redirect(other.Url("/file").toLatin1()));
    media.Route("/media/deep/file", CScriptedHttpServer::Ok(body));
    media.Route("/media/plain", CScriptedHttpServer::Ok(body));
    media.Route("/media/here",
                CScriptedHttpServer::Redirect(media.Url("/media/deep/file").toLatin1()));
    other.Route("/file", CScriptedHttpServer::Ok(body));

    const QUrl origin(media.Url("/watch"));
    Set(Cookie("member", "1"), origin);
    Set(Cookie("deep", "2", {}, QStringLiteral("/media/deep")), origin);
    QNetworkCookie secure = Cookie("secret", "3");
    secure.setSecure(true);
    Set(secure, QUrl(QStringLiteral("https://127.0.0.2/")));
    // The other host's own cookie: the media's download never carries it there either.
    Set(Cookie("theirs", "4"), QUrl(other.Url("/")));

    QTemporaryDir dir;
    const auto fetch = [&](const QString& path) {
        CFileDownload download;
        download.url = media.Url(path);
        download.path = dir.filePath(QStringLiteral("clip"));
        download.cookies = m_cookies->LinesFor(QUrl(download.url));
        return download.Run();
    };

    QVERIFY(fetch(QStringLiteral("/media/plain")).Completed());
    // Over plain HTTP the secure cookie stays home, and the path cookie outside its path.
    QCOMPARE(CookieHeaderOf(media.Requests().constLast()), QByteArray("member=1"));

    QVERIFY(fetch(QStringLiteral("/media/away")).Completed());
    QCOMPARE(CookieHeaderOf(media.Requests().constLast()), QByteArray("member=1"));
    QCOMPARE(other.Requests().size(), 1);
    QCOMPARE(CookieHeaderOf(other.Requests().constFirst()), QByteArray());

    // A redirect on the same host, into the path cookie's path: it is applied per request.
    QVERIFY(fetch(QStringLiteral("/media/here")).Completed());
    const QByteArray last = CookieHeaderOf(media.Requests().constLast());
    QVERIFY2(last.contains("member=1") && last.contains("deep=2") && !last.contains("secret"),
             last.constData());
}

void TestProfileCookies::removedCookieIsForgotten()
{
    const QUrl origin(QStringLiteral("http://127.0.0.1/"));
    Set(Cookie("member", "1"), origin);
    // Set again with another value: one cookie, the new value.
    QSignalSpy changed(m_cookies, &CProfileCookies::changed);
    m_profile->cookieStore()->setCookie(Cookie("member", "2"), origin);
    QTRY_VERIFY(m_cookies->LinesFor(origin).value(0).endsWith("\tmember\t2"));
    QCOMPARE(m_cookies->LinesFor(origin).size(), 1);
    // A logout.
    m_profile->cookieStore()->deleteAllCookies();
    QTRY_VERIFY(m_cookies->LinesFor(origin).isEmpty());
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestProfileCookies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_profilecookies.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
