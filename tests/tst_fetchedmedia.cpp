/*
 * Checks which fetched addresses a tab records as possible video sources. The classifier is first
 * tested on its own, given an address and the engine's resource type. Then a real web view loads a
 * page from a scripted local server. Its record must list the playlist and the manifest in the
 * order they were fetched, and it must be empty again once the view loads another page. The engine
 * runs inside a full application with a temporary home folder.
 */
#include "browser/exhtmlview.h"
#include "browser/fetchedmedia.h"
#include "tests/support/scriptedhttpserver.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineUrlRequestInfo>

// What a tab fetched that may be its video, noted as a real page in the web engine fetches it,
// and forgotten when the tab goes elsewhere.
class TestFetchedMedia final : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void pageThatFetchesAPlaylist();
};

// Each row pairs an address and the engine's resource type with the kind expected, or with -1
// where Classify must return nothing.
void TestFetchedMedia::classify_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind"); // -1: not noted

    const int xhr = QWebEngineUrlRequestInfo::ResourceTypeXhr;
    const int media = QWebEngineUrlRequestInfo::ResourceTypeMedia;
    const int image = QWebEngineUrlRequestInfo::ResourceTypeImage;
    // The extension match ignores case and the query, so master.M3U8 followed by ?t=1 still counts
    // as HLS.
    QTest::newRow("an HLS playlist")
        << QUrl("https://cdn.example/a/master.M3U8?t=1") << xhr << int(CFetchedResource::Kind::Hls);
    QTest::newRow("a DASH manifest")
        << QUrl("http://127.0.0.1/m.mpd") << xhr << int(CFetchedResource::Kind::Dash);
    // The address says nothing about its content here; the media resource type alone makes it
    // Media.
    QTest::newRow("a file asked for as media")
        << QUrl("http://127.0.0.1/stream?id=4") << media << int(CFetchedResource::Kind::Media);
    QTest::newRow("anything else") << QUrl("http://127.0.0.1/logo.png") << image << -1;
    // A segment fetched by script is not noted, although a playlist fetched the same way is.
    QTest::newRow("a segment fetched by script") << QUrl("http://127.0.0.1/seg1.ts") << xhr << -1;
    // blob: and file: addresses are left out even when their type or extension would otherwise be
    // noted.
    QTest::newRow("not the web's") << QUrl("blob:http://127.0.0.1/0d1e") << media << -1;
    QTest::newRow("a playlist of a file") << QUrl("file:///tmp/v.m3u8") << xhr << -1;
}

void TestFetchedMedia::classify()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(int, kind);
    const auto resource = CFetchedMedia::Classify(url, type);
    // A null result maps to -1, so the noted and the not noted rows compare in one column.
    QCOMPARE(resource ? int(resource->kind) : -1, kind);
}

void TestFetchedMedia::pageThatFetchesAPlaylist()
{
    CScriptedHttpServer server;
    // The page fetches the playlist at once, the manifest 50 ms later and a config file that must
    // not be noted; no route is set for the config, so its reply plays no part.
    server.Route("/watch",
                 CScriptedHttpServer::Html("<html><body><p>player</p><script>"
                                           "fetch('/hls/master.m3u8');"
                                           "setTimeout(function () { fetch('/dash/m.mpd'); }, 50);"
                                           "fetch('/api/config.json');"
                                           "</script></body></html>"));
    server.Route("/hls/master.m3u8", CScriptedHttpServer::Ok("#EXTM3U\n"));
    server.Route("/dash/m.mpd", CScriptedHttpServer::Ok("<MPD/>"));
    server.Route("/elsewhere", CScriptedHttpServer::Html("<html><body>else</body></html>"));

    CExHtmlView view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(QUrl(server.Url(QStringLiteral("/watch"))));
    QVERIFY(loaded.wait(30000));
    // The manifest comes from a timer that can fire after loadFinished, so the count is polled
    // rather than read once.
    QTRY_COMPARE(view.FetchedResources().size(), 2);
    QCOMPARE(view.FetchedResources(),
             (QList<CFetchedResource>{
                 {server.Url(QStringLiteral("/hls/master.m3u8")), CFetchedResource::Kind::Hls},
                 {server.Url(QStringLiteral("/dash/m.mpd")), CFetchedResource::Kind::Dash}}));

    // Another page in the tab: the record starts again.
    view.load(QUrl(server.Url(QStringLiteral("/elsewhere"))));
    QVERIFY(loaded.wait(30000));
    // By the time the second page's loadFinished arrives, the record of the first page must
    // already be gone.
    QVERIFY(view.FetchedResources().isEmpty());
}

int main(int argc, char** argv)
{
    // Web engine views need shared OpenGL contexts, and the attribute must be set before the
    // QApplication is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    // HOME and the XDG folders point into a temporary folder, so the engine's profile and cache
    // are written there for this run only.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    QApplication app(argc, argv);
    TestFetchedMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fetchedmedia.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
