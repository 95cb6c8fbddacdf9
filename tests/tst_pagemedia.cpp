/*
 * Loads small HTML pages into one web engine view at a chosen address, asks CPageMediaSource what
 * media the loaded page offers, and checks each offer written as one text line, plus the page
 * title. The view lives for the whole run: initTestCase makes it and every call to Find reloads
 * it, so Find must not run before initTestCase. Other cases check the cut at 100 offers, which
 * addresses a page on the web may name, the headers that CFoundVideo::RequestHeaders builds, and
 * how MediaChoice::BestIndex ranks offers. main points the home and data folders at a temporary
 * folder before the application starts.
 */
#include "browser/exhtmlview.h"
#include "capture/mediachoice.h"
#include "capture/pagemediasource.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>

// The media today's pages name themselves, read from real pages in the web engine, and the one
// proposed when a page offers several.
class TestPageMedia final : public QObject {
    Q_OBJECT

private slots:
    // Qt runs this before any other slot, so m_view exists for every Find.
    void initTestCase();
    void found_data();
    void found();
    void manyMediaAreCut();
    void localAddressesFromAPageOnTheWeb_data();
    void localAddressesFromAPageOnTheWeb();
    void foundWithTheTabsAddressAndAgent();
    void requestHeaders_data();
    void requestHeaders();
    void bestOffer_data();
    void bestOffer();

private:
    // Shows html as the page at address and asks the source what it offers.
    std::optional<CFoundVideo> Find(const QByteArray& html, const QUrl& address);

    // Owned here and reloaded by each Find, so pages from earlier rows are replaced, not added.
    std::unique_ptr<CExHtmlView> m_view;
};

namespace {

const QUrl kPage(QStringLiteral("http://127.0.0.1:9/watch/page.html?v=1#t=3"));

// An offer as one line: address, container, picture size, "audio" for sound alone, size.
QString Line(const CMediaOffer& offer)
{
    return QStringLiteral("%1 %2 %3x%4%5%6")
        .arg(offer.url, offer.container)
        .arg(offer.width)
        .arg(offer.height)
        .arg(offer.audioOnly ? QStringLiteral(" audio") : QString())
        .arg(offer.size >= 0 ? QStringLiteral(" %1B").arg(offer.size) : QString());
}

// The script type marks the text as JSON-LD data, so the engine keeps it in the document but does
// not run it as a script.
QByteArray JsonLd(const QByteArray& json)
{
    return "<script type=\"application/ld+json\">" + json + "</script>";
}

} // namespace

void TestPageMedia::initTestCase()
{
    m_view = std::make_unique<CExHtmlView>();
}

// The spy is made before setHtml so that a load ending at once is still caught. If nothing loads
// within 30 seconds, the result is nullopt, which the callers read the same way as a page with
// nothing found. The source gets both the live view and the HTML text of its document.
std::optional<CFoundVideo> TestPageMedia::Find(const QByteArray& html, const QUrl& address)
{
    QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
    m_view->setHtml(QString::fromUtf8(html), address);
    if (!loaded.wait(30000))
        return std::nullopt;
    CPageMediaSource source;
    return source.Find(*m_view, m_view->DocumentHtml());
}

// Expected offers are listed in the order the source returns them, and the title is empty where
// the page gives none.
void TestPageMedia::found_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<QString>("title");

    QTest::newRow("a video's own address, relative")
        << QByteArray("<title>Clip</title><video src='media/clip.webm' preload=none></video>")
        << QStringList{"http://127.0.0.1:9/watch/media/clip.webm webm 0x0"} << "Clip";
    // Heights come from label='720p' and data-res='360'. The MIME parameter after ';' is dropped,
    // so 'video/webm; codecs=vp8' still gives webm.
    QTest::newRow("two sources are two qualities")
        << QByteArray("<title>Two</title><video preload=none>"
                      "<source src='/hd.mp4' type='video/mp4' label='720p'>"
                      "<source src='https://cdn.example/sd.webm' type='video/webm; codecs=vp8' "
                      "data-res='360'></video>")
        << QStringList{"http://127.0.0.1:9/hd.mp4 mp4 0x720",
                       "https://cdn.example/sd.webm webm 0x360"}
        << "Two";
    // '/a' has no type and no extension, so the container shown is mp4. The width and height come
    // from the title text '1280x720'.
    QTest::newRow("a size in words")
        << QByteArray("<video preload=none>"
                      "<source src='/a' title='1280x720'></video>")
        << QStringList{"http://127.0.0.1:9/a mp4 1280x720"} << QString();
    // An audio element's sources become audio-only offers. '/talk' has no extension, so its
    // container comes from the type audio/ogg, shown as oga.
    QTest::newRow("sound alone") << QByteArray("<audio preload=none><source src='/talk.mp3'>"
                                               "<source src='/talk' type='audio/ogg'></audio>")
                                 << QStringList{"http://127.0.0.1:9/talk.mp3 mp3 0x0 audio",
                                                "http://127.0.0.1:9/talk oga 0x0 audio"}
                                 << QString();
    // The secure address comes first even though og:video appears earlier, and the width and
    // height tags apply to both addresses.
    QTest::newRow("og:video, the secure address first")
        << QByteArray("<head><meta property='og:title' content='Tide Pools'>"
                      "<meta property='og:video' content='/og.mp4'>"
                      "<meta property='og:video:secure_url' content='https://127.0.0.1/og.mp4'>"
                      "<meta property='og:video:width' content='640'>"
                      "<meta property='og:video:height' content='360'></head>")
        << QStringList{"https://127.0.0.1/og.mp4 mp4 640x360",
                       "http://127.0.0.1:9/og.mp4 mp4 640x360"}
        << "Tide Pools";
    // A height given as a QuantitativeValue object is read through its value field, and the
    // contentSize string becomes the size in bytes.
    QTest::newRow("JSON-LD VideoObject")
        << JsonLd(R"({"@context": "https://schema.org", "@type": "VideoObject", "name": "Keeper",
                     "contentUrl": "https://127.0.0.1/keeper.webm", "width": 320,
                     "height": {"@type": "QuantitativeValue", "value": 240},
                     "contentSize": "145802"})")
        << QStringList{"https://127.0.0.1/keeper.webm webm 320x240 145802B"} << "Keeper";
    // The video is found inside @graph even when @type is an array, and its relative address
    // resolves like a src attribute.
    QTest::newRow("JSON-LD in an @graph, relative")
        << JsonLd(R"({"@graph": [{"@type": "WebPage", "name": "Page"},
                     {"@type": ["VideoObject"], "name": "Lighthouse",
                      "contentUrl": "media/jsonld.webm", "encodingFormat": "video/webm"}]})")
        << QStringList{"http://127.0.0.1:9/watch/media/jsonld.webm webm 0x0"} << "Lighthouse";
    QTest::newRow("JSON-LD: a video as another object's property, in a list")
        << JsonLd(R"([{"@type": "NewsArticle", "headline": "News",
                       "video": {"@type": "VideoObject", "contentUrl": "/news.mp4"}}])")
        << QStringList{"http://127.0.0.1:9/news.mp4 mp4 0x0"} << QString();
    QTest::newRow("the page's title wins over og:title")
        << QByteArray("<title>Page title</title><meta property='og:title' content='Og'>"
                      "<video src='/v.mp4' preload=none></video>")
        << QStringList{"http://127.0.0.1:9/v.mp4 mp4 0x0"} << "Page title";
    // The #t=5 fragment is dropped before duplicates are compared, so the meta tag, the element
    // and the JSON-LD give one offer.
    QTest::newRow("one address named three ways is one offer")
        << QByteArray("<meta property='og:video' content='/same.mp4'><video src='/same.mp4' "
                      "preload=none></video>") +
               JsonLd(R"({"@type": "VideoObject", "contentUrl": "/same.mp4#t=5"})")
        << QStringList{"http://127.0.0.1:9/same.mp4 mp4 0x0"} << QString();
    // A base element replaces the page address as the root for relative addresses.
    QTest::newRow("the document's base")
        << QByteArray("<head><base href='http://127.0.0.1:9/files/'></head>"
                      "<video src='clip.webm' preload=none></video>")
        << QStringList{"http://127.0.0.1:9/files/clip.webm webm 0x0"} << QString();
    QTest::newRow("no media") << QByteArray("<title>Home</title><p>nothing to see</p>")
                              << QStringList() << QString();
    // Only http and https addresses survive. The spaces around '  /good.mp4  ' are trimmed, and in
    // the JSON-LD list the number 42 and the empty string are skipped.
    QTest::newRow("addresses that are not the web's are passed over")
        << QByteArray("<video src='javascript:alert(1)'><source src='data:video/mp4;base64,AAAA'>"
                      "<source src='blob:http://127.0.0.1:9/0d1e'>"
                      "<source src='file:///etc/passwd'><source src='ftp://127.0.0.1/v.mp4'>"
                      "<source src='about:blank'><source src='  /good.mp4  '></video>"
                      "<meta property='og:video' content='file:///home/user/.ssh/id_rsa'>") +
               JsonLd(R"({"@type": "VideoObject", "contentUrl": ["javascript:x", "",
                          "data:,x", 42, "/also.mp4"]})")
        << QStringList{"http://127.0.0.1:9/good.mp4 mp4 0x0", "http://127.0.0.1:9/also.mp4 mp4 0x0"}
        << QString();
    // HLS and DASH playlists are left out, whether known by extension (.m3u8, .mpd) or by MIME
    // type.
    QTest::newRow("playlists of streams are not files")
        << QByteArray("<video><source src='/live.m3u8'><source src='/x' "
                      "type='application/x-mpegURL'><source src='/d.mpd'></video>")
        << QStringList() << QString();
    // The missing closing brace makes the JSON-LD unreadable, but the video element on the same
    // page is still found.
    QTest::newRow("broken JSON-LD is passed over")
        << JsonLd(R"({"@type": "VideoObject", "contentUrl": "/x.mp4")") +
               QByteArray("<video src='/ok.mp4' preload=none></video>")
        << QStringList{"http://127.0.0.1:9/ok.mp4 mp4 0x0"} << QString();
    // This row and the next one place the reader's depth limit somewhere between 20 and 40 nested
    // objects.
    QTest::newRow("JSON-LD: a video twenty levels down")
        << JsonLd(QByteArray("{\"a\": ").repeated(20) +
                  R"({"@type": "VideoObject", "contentUrl": "/deep.mp4"})" +
                  QByteArray("}").repeated(20))
        << QStringList{"http://127.0.0.1:9/deep.mp4 mp4 0x0"} << QString();
    QTest::newRow("JSON-LD: a video past the walk's depth is not looked for")
        << JsonLd(QByteArray("{\"a\": ").repeated(40) +
                  R"({"@type": "VideoObject", "contentUrl": "/deeper.mp4"})" +
                  QByteArray("}").repeated(40))
        << QStringList() << QString();
    // og:video:type text/html marks an embedded player page, and the Flash MIME type marks a
    // plug-in, so neither is offered.
    QTest::newRow("a type that is no media: an embedded player page, a plug-in")
        << QByteArray("<meta property='og:video' content='https://127.0.0.1/embed/x'>"
                      "<meta property='og:video:type' content='text/html'>"
                      "<video><source src='/p.swf' type='application/x-shockwave-flash'></video>")
        << QStringList() << QString();
    // An empty or blank src, and '#', resolve to the page itself and are dropped. The data-src
    // attribute is not read.
    QTest::newRow("an empty address, or only a fragment, is the page itself")
        << QByteArray("<video src='' data-src='/lazy.mp4'><source src='  '></video>"
                      "<video src='#'></video>")
        << QStringList() << QString();
    // Five thousand nested arrays must end the walk without a crash or a hang, and give no offers.
    QTest::newRow("JSON-LD nested past any sense")
        << JsonLd(QByteArray("[").repeated(5000) + QByteArray("]").repeated(5000)) << QStringList()
        << QString();
    // The page's scripts share the document, not the reader's objects.
    QTest::newRow("a page that rewrites what scripts see")
        << QByteArray("<video src='/real.mp4' preload=none></video><script>"
                      "Object.defineProperty(HTMLMediaElement.prototype, 'src', "
                      "{get: function () { return 'http://evil.example/fake.mp4'; }});"
                      "document.querySelectorAll = function () { return []; };"
                      "JSON.stringify = function () { return '{}'; };</script>")
        << QStringList{"http://127.0.0.1:9/real.mp4 mp4 0x0"} << QString();
}

// With no result, lines stays empty and the title is not compared, so "nothing found" rows pass
// only when found is empty or has no offers.
void TestPageMedia::found()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, offers);
    QFETCH(QString, title);

    const std::optional<CFoundVideo> found =
        Find("<!DOCTYPE html><html>" + html + "</html>", kPage);
    QStringList lines;
    if (found) {
        for (const CMediaOffer& offer : found->offers)
            lines << Line(offer);
        QCOMPARE(found->title, title);
    }
    QCOMPARE(lines, offers);
}

// Both routes cut at 100: 150 source elements, and a JSON-LD list of 5000 addresses. The first
// offer kept is j0, so the cut keeps the page's order from its start.
void TestPageMedia::manyMediaAreCut()
{
    QByteArray many = "<video preload=none>";
    for (int i = 0; i < 150; ++i)
        many += "<source src='/v" + QByteArray::number(i) + ".mp4'>";
    many += "</video>";
    QByteArray urls;
    for (int i = 0; i < 5000; ++i)
        urls += (i ? ", \"/j" : "\"/j") + QByteArray::number(i) + ".mp4\"";
    std::optional<CFoundVideo> found = Find(many, kPage);
    QVERIFY(found);
    QCOMPARE(found->offers.size(), 100);
    found = Find(JsonLd(R"({"@type": "VideoObject", "contentUrl": [)" + urls + "]}"), kPage);
    QVERIFY(found);
    QCOMPARE(found->offers.size(), 100);
    QCOMPARE(found->offers.constFirst().url, QStringLiteral("http://127.0.0.1:9/j0.mp4"));
}

// Each row is one media address on a page. offered is true only where the whole result should
// exist.
void TestPageMedia::localAddressesFromAPageOnTheWeb_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("offered");

    const QUrl web(QStringLiteral("http://video.example/watch"));
    QTest::newRow("the web's own media") << web << "http://cdn.example/v.mp4" << true;
    QTest::newRow("this machine") << web << "http://127.0.0.1:8080/v.mp4" << false;
    QTest::newRow("the router") << web << "http://192.168.1.1/cgi/reboot" << false;
    QTest::newRow("a private network") << web << "http://10.0.0.5/v.mp4" << false;
    QTest::newRow("another private network") << web << "http://172.20.1.1/v.mp4" << false;
    QTest::newRow("a public address near it") << web << "http://172.32.1.1/v.mp4" << true;
    QTest::newRow("a local name") << web << "http://printer.local/v.mp4" << false;
    QTest::newRow("localhost") << web << "http://localhost/v.mp4" << false;
    // Loopback media is refused for a web page but allowed when the page is itself on loopback.
    QTest::newRow("a page of this machine may name its own")
        << QUrl("http://127.0.0.1:8080/watch") << "http://127.0.0.1:8080/v.mp4" << true;
}

void TestPageMedia::localAddressesFromAPageOnTheWeb()
{
    QFETCH(QUrl, page);
    QFETCH(QString, media);
    QFETCH(bool, offered);
    const std::optional<CFoundVideo> found =
        Find("<video preload=none src='" + media.toUtf8() + "'></video>", page);
    QCOMPARE(found.has_value(), offered);
}

// The result carries the page address with its query and fragment, the user agent of the view's
// profile, and a flag saying the tab's cookies go with the request.
void TestPageMedia::foundWithTheTabsAddressAndAgent()
{
    const std::optional<CFoundVideo> found =
        Find("<video src='/v.mp4' preload=none></video>", kPage);
    QVERIFY(found);
    QCOMPARE(found->page, kPage);
    QCOMPARE(found->userAgent, m_view->page()->profile()->httpUserAgent().toUtf8());
    QVERIFY(found->sendsTabCookies);
}

// The same origin gets the full page address minus its fragment and login. Another origin,
// including another port, gets only the origin with a trailing slash. Going from https down to
// http, or having no page, sends no Referer.
void TestPageMedia::requestHeaders_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QByteArray>("referrer"); // empty: none sent

    const QUrl page(
        QStringLiteral("https://user:pw@video.example/watch/page?v=1&token=s3cr3t#t=3"));
    QTest::newRow("its own origin: the page whole, without its fragment and login")
        << page << "https://video.example/media/v.mp4"
        << QByteArray("https://video.example/watch/page?v=1&token=s3cr3t");
    QTest::newRow("another host: its origin only")
        << page << "https://cdn.example/v.mp4" << QByteArray("https://video.example/");
    QTest::newRow("another port is another origin")
        << QUrl("http://127.0.0.1:8080/watch?v=1") << "http://127.0.0.1:9090/v.mp4"
        << QByteArray("http://127.0.0.1:8080/");
    QTest::newRow("from https to http: nothing")
        << page << "http://video.example/media/v.mp4" << QByteArray();
    QTest::newRow("no page: nothing") << QUrl() << "http://127.0.0.1/v.flv" << QByteArray();
}

// Referer, when sent, comes before User-Agent, and User-Agent is always present.
void TestPageMedia::requestHeaders()
{
    QFETCH(QUrl, page);
    QFETCH(QString, media);
    QFETCH(QByteArray, referrer);

    CFoundVideo found;
    found.page = page;
    found.userAgent = "Agent/1";
    QList<QByteArray> expected;
    if (!referrer.isEmpty())
        expected << "Referer: " + referrer;
    expected << "User-Agent: Agent/1";
    QCOMPARE(found.RequestHeaders(media), expected);
}

// best is the index BestIndex should return, and -1 stands for an empty list.
void TestPageMedia::bestOffer_data()
{
    QTest::addColumn<QList<CMediaOffer>>("offers");
    QTest::addColumn<qsizetype>("best");

    // An empty address and mp4, with size -1 meaning unknown, so a row varies only the picture and
    // the file size.
    const auto video = [](int width, int height, qint64 size = -1) {
        return CMediaOffer{.url = {},
                           .container = "mp4",
                           .width = width,
                           .height = height,
                           .size = size,
                           .audioOnly = false};
    };
    // The very large size shows that size alone never lifts sound above a picture.
    const CMediaOffer audio{.url = {},
                            .container = "m4a",
                            .width = 0,
                            .height = 0,
                            .size = 99999999,
                            .audioOnly = true};
    QTest::newRow("none") << QList<CMediaOffer>() << qsizetype(-1);
    QTest::newRow("the larger picture") << QList{video(0, 360), video(0, 720)} << qsizetype(1);
    QTest::newRow("a known size over an unknown one")
        << QList{video(0, 0), video(0, 180)} << qsizetype(1);
    QTest::newRow("a picture over sound alone, however large")
        << QList{audio, video(0, 0)} << qsizetype(1);
    // A height of 720 alone beats 640x360, so the rows show height deciding before width is
    // counted.
    QTest::newRow("a height alone against both")
        << QList{video(640, 360), video(0, 720)} << qsizetype(1);
    QTest::newRow("of equal pictures the larger file")
        << QList{video(640, 360, 100), video(640, 360, 300)} << qsizetype(1);
    // When all offers are equal, the lower index wins.
    QTest::newRow("of equals the page's first") << QList{video(0, 0), video(0, 0)} << qsizetype(0);
    QTest::newRow("sound alone when that is all") << QList{audio} << qsizetype(0);
}

void TestPageMedia::bestOffer()
{
    QFETCH(QList<CMediaOffer>, offers);
    QFETCH(qsizetype, best);
    QCOMPARE(MediaChoice::BestIndex(offers), best);
}

// Every folder the engine's profile writes to is sent into the temporary folder. home is declared
// before app, so it is destroyed after the application and outlives the engine.
int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and this attribute only takes effect if set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    QApplication app(argc, argv);
    TestPageMedia test;
    const int result = QTest::qExec(&test, argc, argv);
    return result;
}

#include "tst_pagemedia.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    // The ASan runtime reads this string as its default options when it starts, and turns off the
    // new/delete type-mismatch check.
    return "new_delete_type_mismatch=0";
}
