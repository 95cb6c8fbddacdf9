/*
 * Tests how the program finds a page's video through an external extractor: ExtractorInfo::Parse
 * turns the extractor's JSON into offers and a title, and CExtractorSource runs the extractor for
 * a CVideoPage and reports why nothing came back. Parse is fed JSON directly from a table of rows,
 * plus an oversized answer. The source is driven by small python3 scripts written into a fresh
 * temporary folder before each test, standing in for the extractor. Line renders each offer as one
 * line of text so a whole answer compares as a string list.
 */
#include "capture/extractorinfo.h"
#include "capture/extractorsource.h"
#include "capture/videopage.h"
#include "tests/support/scriptedhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The extractor's answers, read defensively: a table of answers to offers, fake extractors
// (scripts) that answer badly, slowly, hugely or with hostile addresses, and Debian's yt-dlp
// on a page of the test server that only it can read.
class TestExtractor final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void parse_data();
    void parse();
    void manyFormatsAreCut();
    void runsWithItsArgumentsAndAPrivateCookieFile();
    void badExtractors_data();
    void badExtractors();
    void cancelEndsItAtOnce();
    void noExtractorIsSaid();
    void realExtractorReadsAPlayerSetUpByScript();

private:
    // A script standing for the extractor, running body with python3.
    QString FakeExtractor(const QByteArray& body);

    // Replaced in init, so each test writes its scripts and records into a new folder, and the old
    // folder is deleted with the old object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:9/watch?v=1");

// A tab's page as the extractor's way sees it.
class CFakePage final : public CVideoPage {
public:
    // Only the address and the user agent carry anything; the page's HTML and script results are
    // empty, so the source has only the address to go on.
    explicit CFakePage(QString address) : m_address(std::move(address)) {}
    QUrl Address() const override { return QUrl(m_address); }
    QByteArray UserAgent() const override { return "Agent/1"; }
    QString DocumentHtml() override { return {}; }
    QVariant RunIsolatedScript(const QString&) override { return {}; }

private:
    QString m_address;
};

QString Line(const CMediaOffer& offer)
{
    return QStringLiteral("%1 %2 %3x%4%5%6%7")
        .arg(offer.url, offer.container)
        .arg(offer.width)
        .arg(offer.height)
        .arg(offer.audioOnly ? QStringLiteral(" audio") : QString())
        .arg(offer.stream.isEmpty() ? QString() : QStringLiteral(" stream ") + offer.selection)
        .arg(offer.size >= 0 ? QStringLiteral(" %1B").arg(offer.size) : QString());
}

QByteArray Answer(const QByteArray& formats, const QByteArray& title = "Clip")
{
    // The title is inserted as it is, without escaping, so callers pass text that is already valid
    // inside a JSON string.
    return "{\"title\": \"" + title + "\", \"formats\": [" + formats + "]}";
}

} // namespace

void TestExtractor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

QString TestExtractor::FakeExtractor(const QByteArray& body)
{
    // Every script gets the same name, and WriteOnly truncates, so a test holds one fake extractor
    // at a time.
    const QString path = m_dir->filePath(QStringLiteral("fake-extractor"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The header imports json, os, sys and time, so the bodies in the rows can use them without
    // their own imports.
    file.write("#!/usr/bin/env python3\nimport json, os, sys, time\n" + body + "\n");
    file.close();
    // Owner-only execute lets the shebang line run it through python3.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void TestExtractor::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<QString>("title");

    QTest::newRow("one file, as a player set up by script names it")
        << QByteArray(R"J({"title": "Canal Boats", "formats": [{"url": "http://127.0.0.1/clip.mp4",
                         "ext": "mp4", "format_id": "0", "protocol": "http"}]})J")
        << QStringList{"http://127.0.0.1/clip.mp4 mp4 0x0"} << "Canal Boats";
    QTest::newRow("an answer that is its one format")
        << QByteArray(R"J({"title": "One", "url": "https://127.0.0.1/a.webm", "ext": "webm",
                         "protocol": "https", "width": 640, "height": 360, "filesize": 1234})J")
        << QStringList{"https://127.0.0.1/a.webm webm 640x360 1234B"} << "One";
    // Offers that are streams carry the page's address rather than the playlist address, with the
    // format id as the selection; a missing width reads as 0.
    QTest::newRow("an HLS stream in two qualities: the extractor fetches them from the page")
        << Answer(
               R"J({"url": "http://127.0.0.1/360/index.m3u8", "ext": "mp4", "format_id": "hls-360",
                     "protocol": "m3u8_native", "width": 640, "height": 360},
                    {"url": "http://127.0.0.1/180/index.m3u8", "ext": "mp4", "format_id": "hls-180",
                     "protocol": "m3u8_native", "height": 180})J")
        << QStringList{kPage + " mp4 640x360 stream hls-360", kPage + " mp4 0x180 stream hls-180"}
        << "Clip";
    // A picture whose acodec is "none" becomes an mkv stream asking for that format plus the best
    // sound, falling back to the picture alone. A sound whose vcodec is "none" stays a direct
    // file, marked audio, with its size taken from filesize_approx and its 1x1 size shown as 0x0.
    QTest::newRow("a picture without its sound gets the best sound, a sound alone is a file")
        << Answer(R"J({"url": "https://127.0.0.1/v", "ext": "webm", "format_id": "248",
                     "protocol": "https", "vcodec": "vp9", "acodec": "none", "height": 1080},
                    {"url": "https://127.0.0.1/a", "ext": "m4a", "format_id": "140",
                     "protocol": "https", "vcodec": "none", "acodec": "mp4a.40.2",
                     "filesize_approx": 5000, "width": 1, "height": 1})J")
        << QStringList{kPage + " mkv 0x1080 stream 248+ba/248",
                       "https://127.0.0.1/a m4a 0x0 audio 5000B"}
        << "Clip";
    // Only the last entry survives: the others are a file address, a script address, an address
    // with leading spaces and a storyboard with no codecs. The path-climbing ext gives way to mp4.
    QTest::newRow("addresses that are not the web's, and pictures of the video, are passed over")
        << Answer(R"J({"url": "file:///etc/passwd", "ext": "mp4", "protocol": "http"},
                    {"url": "javascript:alert(1)", "protocol": "https"},
                    {"url": "  http://127.0.0.1/spaced.mp4", "protocol": "http"},
                    {"url": "http://127.0.0.1/sb", "format_id": "sb0", "protocol": "mhtml",
                     "vcodec": "none", "acodec": "none"},
                    {"url": "http://127.0.0.1/ok.mp4", "ext": "../../x", "protocol": "http"})J")
        << QStringList{"http://127.0.0.1/ok.mp4 mp4 0x0"} << "Clip";
    // Ids holding selection syntax or an option-like dash are dropped whole rather than passed on
    // as a selection.
    QTest::newRow("a format id that would be a selection of its own")
        << Answer(R"J({"url": "http://127.0.0.1/x.m3u8", "format_id": "best+bestaudio/worst",
                     "protocol": "m3u8_native"},
                    {"url": "http://127.0.0.1/y.m3u8", "format_id": "-o /tmp/x",
                     "protocol": "m3u8_native"})J")
        << QStringList() << "Clip";
    // The title is returned unchanged here; cleaning it into a file name is left to whoever builds
    // the command.
    QTest::newRow("a title that climbs folders stays raw: the name's cleaning is the command's")
        << Answer(R"J({"url": "http://127.0.0.1/a.mp4", "protocol": "http"})J", "../../.bashrc")
        << QStringList{"http://127.0.0.1/a.mp4 mp4 0x0"} << "../../.bashrc";
    // A playlist yields its first entry's offers and title; the second entry is ignored.
    QTest::newRow("a page of several videos: the first")
        << QByteArray(R"J({"_type": "playlist", "entries": [{"title": "First",
                         "url": "http://127.0.0.1/1.mp4", "protocol": "http"},
                         {"title": "Second", "url": "http://127.0.0.1/2.mp4", "protocol": "http"}]})J")
        << QStringList{"http://127.0.0.1/1.mp4 mp4 0x0"} << "First";
    // A width that is text, a negative height and a filesize too large to hold all read as
    // unknown, giving 0x0 and no size.
    QTest::newRow("numbers of the wrong kind")
        << Answer(R"J({"url": "http://127.0.0.1/a.mp4", "protocol": "http", "width": "wide",
                     "height": -5, "filesize": 1e300})J")
        << QStringList{"http://127.0.0.1/a.mp4 mp4 0x0"} << "Clip";
    // Answers that are not an object with a formats list give no offers and an empty title.
    QTest::newRow("not JSON") << QByteArray("<html>Sign in to confirm</html>") << QStringList()
                              << QString();
    QTest::newRow("a list") << QByteArray("[1, 2, 3]") << QStringList() << QString();
    QTest::newRow("formats of the wrong kind")
        << QByteArray(R"J({"formats": {"url": "http://127.0.0.1/a.mp4"}})J") << QStringList()
        << QString();
}

void TestExtractor::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, offers);
    QFETCH(QString, title);
    const CFoundVideo found = ExtractorInfo::Parse(json, kPage);
    QStringList lines;
    for (const CMediaOffer& offer : found.offers)
        lines << Line(offer);
    QCOMPARE(lines, offers);
    QCOMPARE(found.title, title);
}

// 5000 formats are expected to be cut to exactly kMaxOffers offers.
void TestExtractor::manyFormatsAreCut()
{
    QJsonArray formats;
    for (int i = 0; i < 5000; ++i)
        formats.append(QJsonObject{{"url", QStringLiteral("http://127.0.0.1/%1.mp4").arg(i)},
                                   {"protocol", "http"}});
    const QByteArray json = QJsonDocument(QJsonObject{{"formats", formats}}).toJson();
    QCOMPARE(ExtractorInfo::Parse(json, kPage).offers.size(), ExtractorInfo::kMaxOffers);
    // An answer past the bound is no answer at all.
    const QByteArray huge = Answer("{\"url\": \"http://127.0.0.1/a.mp4\", \"protocol\": \"http\"}",
                                   QByteArray(ExtractorInfo::kMaxBytes, 'x'));
    // A title of kMaxBytes characters pushes the whole answer past kMaxBytes, so even its valid
    // format must be dropped.
    QVERIFY(ExtractorInfo::Parse(huge, kPage).offers.isEmpty());
}

void TestExtractor::runsWithItsArgumentsAndAPrivateCookieFile()
{
    const QString seen = m_dir->filePath(QStringLiteral("seen.json"));
    // The script records its arguments, the permission bits of the cookie file and that file's
    // text in seen.json, then answers with one offer.
    const QString fake = FakeExtractor(
        "args = sys.argv[1:]\n"
        "cookies = args[args.index('--cookies') + 1] if '--cookies' in args else ''\n"
        "mode = oct(os.stat(cookies).st_mode & 0o777) if cookies else ''\n"
        "text = open(cookies).read() if cookies else ''\n"
        "json.dump({'args': args, 'mode': mode, 'cookies': text}, open('" +
        seen.toUtf8() +
        "', 'w'))\n"
        "print(json.dumps({'title': 'T', 'url': 'http://127.0.0.1/v.mp4', 'protocol': 'http'}))");
    QList<QString> askedFor;
    // The first callback hands out the tab's cookies for an address and records which address was
    // asked for; it returns one tab-separated cookie line.
    CExtractorSource source(
        [&askedFor](const QString& url) {
            askedFor << url;
            return QList<QByteArray>{"127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\t1"};
        },
        {});
    source.SetExtractor(fake);
    // Option-like text in the query and a fragment show how the address is cleaned before it
    // reaches the cookie callback and the command line.
    CFakePage page(QStringLiteral("http://127.0.0.1:9/watch?v=--exec#t=1"));
    const std::optional<CFoundVideo> found = source.Find(page, {});
    QVERIFY2(found, qPrintable(source.Problem()));
    QCOMPARE(found->offers.size(), 1);
    QVERIFY(found->sendsTabCookies);
    // The cookies are asked for without the fragment.
    QCOMPARE(askedFor, QList<QString>{"http://127.0.0.1:9/watch?v=--exec"});

    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject run = QJsonDocument::fromJson(file.readAll()).object();
    QStringList arguments;
    for (const QJsonValue& value : run.value("args").toArray())
        arguments << value.toString();
    for (const char* option : {"--ignore-config", "--no-playlist", "-J"})
        QVERIFY2(arguments.contains(QLatin1String(option)), option);
    // The address comes last, after "--", so "--exec" in it cannot be read as an option.
    QCOMPARE(arguments.mid(arguments.size() - 2),
             (QStringList{"--", "http://127.0.0.1:9/watch?v=--exec"}));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--user-agent")) + 1),
             QStringLiteral("Agent/1"));
    // Only this user could read the cookies, and they are gone now.
    QCOMPARE(run.value("mode").toString(), QStringLiteral("0o600"));
    QVERIFY(run.value("cookies").toString().contains(QStringLiteral("\tmember\t1")));
    QVERIFY(!QFile::exists(arguments.at(arguments.indexOf(QStringLiteral("--cookies")) + 1)));
}

void TestExtractor::badExtractors_data()
{
    QTest::addColumn<QByteArray>("body");
    // Problem is matched with contains, so a row gives the start of the reason or nothing.
    QTest::addColumn<QString>("problem"); // how the reason starts; empty: none told

    QTest::newRow("malformed") << QByteArray("print('{\"title\": \"x\", \"formats\": [}')")
                               << QString();
    QTest::newRow("hostile addresses only")
        << QByteArray("print(json.dumps({'title': '../../x', 'formats': [{'url': 'file:///etc/"
                      "shadow', 'protocol': 'http'}, {'url': 'data:,x', 'protocol': 'https'}]}))")
        << QString();
    // A private network address offered for a page on another host is expected to give no offer
    // and no reason.
    QTest::newRow("this machine from a page on the web")
        << QByteArray("print(json.dumps({'url': 'http://192.168.1.1/reboot', 'protocol': 'http'}))")
        << QString();
    // The script writes without end; Find must stop reading at the 16 MiB bound rather than keep
    // collecting.
    QTest::newRow("an endless answer")
        << QByteArray("chunk = '[' * 65536\nwhile True:\n    sys.stdout.write(chunk)")
        << QStringLiteral("gave an answer of more than 16 MiB");
    // With the limit of 1000 ms set below, the reason reads "1 s"; the script would otherwise
    // sleep for 60 s.
    QTest::newRow("nothing for a minute")
        << QByteArray("time.sleep(60)") << QStringLiteral("gave no answer in 1 s");
    QTest::newRow("an error") << QByteArray("sys.stderr.write('ERROR: Unsupported URL: x\\n')\n"
                                            "sys.exit(1)")
                              << QStringLiteral("ERROR: Unsupported URL: x");
}

void TestExtractor::badExtractors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);

    CExtractorSource source({}, {});
    source.SetExtractor(FakeExtractor(body));
    source.SetTimeLimitMs(1000);
    CFakePage page(QStringLiteral("http://video.example/watch"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!source.Find(page, {}));
    // 30 s is well under the script's 60 s sleep, so passing shows the process was ended rather
    // than waited for.
    QVERIFY2(clock.elapsed() < 30000, "the window would have waited");
    if (problem.isEmpty())
        QVERIFY2(source.Problem().isEmpty(), qPrintable(source.Problem()));
    else
        QVERIFY2(source.Problem().contains(problem), qPrintable(source.Problem()));
    // Nothing of the extractor's answer was written anywhere.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"fake-extractor"});
}

void TestExtractor::cancelEndsItAtOnce()
{
    bool shown = false;
    bool hidden = false;
    // The second callback shows something with a cancel function and returns a handle; its deleter
    // sets hidden, so hidden becomes true only once the source releases the handle.
    CExtractorSource source({}, [&](std::function<void()> cancel) {
        shown = true;
        // The timer can fire only if Find keeps the event loop running while it waits for the
        // extractor.
        QTimer::singleShot(200, cancel);
        return std::shared_ptr<void>(nullptr, [&hidden](void*) { hidden = true; });
    });
    source.SetExtractor(FakeExtractor("time.sleep(60)"));
    CFakePage page(kPage);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!source.Find(page, {}));
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(shown && hidden);
    // Cancelling is not a failure, so no reason is given.
    QVERIFY(source.Problem().isEmpty());
}

void TestExtractor::noExtractorIsSaid()
{
    CExtractorSource source({}, {});
    // A program name that does not exist must be reported through Missing rather than as a failed
    // answer.
    source.SetExtractor(QStringLiteral("quillmoor-no-such-extractor"));
    CFakePage page(kPage);
    QVERIFY(!source.Find(page, {}));
    QVERIFY(source.Missing());
}

void TestExtractor::realExtractorReadsAPlayerSetUpByScript()
{
    // No extractor is set, so the default one is run against a page served locally whose player is
    // set up only by script.
    CScriptedHttpServer server;
    server.Route("/watch", CScriptedHttpServer::Html(
                               "<!DOCTYPE html><html><head><title>Canal page</title></head><body>"
                               "<div id='player'></div><script src='/jwplayer.js'></script>"
                               "<script>jwplayer('player').setup({\"file\": \"/clip.mp4\", "
                               "\"title\": \"Canal Boats\"});</script></body></html>"));
    CExtractorSource source({}, {});
    CFakePage page(server.Url(QStringLiteral("/watch")));
    const std::optional<CFoundVideo> found = source.Find(page, {});
    QVERIFY2(found, qPrintable(source.Problem()));
    QCOMPARE(found->title, QStringLiteral("Canal Boats"));
    QCOMPARE(found->offers.size(), 1);
    QCOMPARE(found->offers.constFirst().url, server.Url(QStringLiteral("/clip.mp4")));
    // The offer is the file itself, not a stream for the extractor to fetch.
    QVERIFY(found->offers.constFirst().stream.isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExtractor)

#include "tst_extractor.moc"
