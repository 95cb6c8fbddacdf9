/*
 * Tests the start-up update check against scripted local HTTP servers that stand in for the
 * maker's server and the site. Each test points the program at a server through
 * QUILLMOOR_MAKER_HOST or QUILLMOOR_SITE_HOST. It answers message boxes ahead of time with
 * CMessageBoxAnswer and records opened targets through CShellLayer's handler. Then it checks what
 * RunUpdateGate or the app's InitInstance returns and shows. main builds one CQuillmoorApp with
 * temporary config and data folders and a bare command line, then hands it to the test object.
 */
#include "app/mainframe.h"
#include "app/quillmoorapp.h"
#include "controls/shelllayer.h"
#include "net/httptext.h"
#include "tests/support/messageboxanswer.h"
#include "tests/support/scriptedhttpserver.h"
#include "update/fileversioninfo.h"
#include "update/updategate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using Reply = CScriptedHttpServer::Reply;

namespace {

// The built program, whose version record the first data row expects to read as 1.1.0.0.
const char kProgram[] = QUILLMOOR_BUILD_DIR "/app/quillmoor";

QByteArray VersionDocument(const QByteArray& version)
{
    return "<?xml version=\"1.0\"?><Norvane><QuillmoorYouTube>" + version +
           "</QuillmoorYouTube></Norvane>";
}

// Shortens the text client's stall limit while it lives, so a stalled maker's server fails in a
// test's time.
class ShortStallLimit final {
public:
    explicit ShortStallLimit(int ms) { SetHttpTextStallLimitMsForTests(ms); }
    // Passes 0 on destruction, so the short limit lasts only for the scope that made it.
    ~ShortStallLimit() { SetHttpTextStallLimitMsForTests(0); }
    Q_DISABLE_COPY_MOVE(ShortStallLimit)
};

constexpr int kShortStallMs = 1000;

// A maker's server that would announce a newer version, if it ever got to the end.
Reply Stalled(int headDelayMs, int silenceMs)
{
    Reply reply = CScriptedHttpServer::Status(200, "OK", VersionDocument("9.9.9.9"));
    // Going by the data rows, headDelayMs holds back the header block and silenceMs is the quiet
    // after it; both 60000 ms values far outrun the 1000 ms limit.
    reply.headDelayMs = headDelayMs;
    reply.silenceMs = silenceMs;
    return reply;
}

} // namespace

// The start-up update check: the version record, the gate's prompt, and a start-up that goes on
// whatever the maker's server does.
class TestUpdateGate final : public QObject {
    Q_OBJECT

public:
    explicit TestUpdateGate(CQuillmoorApp& app) : m_app(app) {}

private slots:
    void versionRecordOfAProgramFile_data();
    void versionRecordOfAProgramFile();
    void gate_data();
    void gate();
    void badMakerServerIsIgnored_data();
    void badMakerServerIsIgnored();
    void startUpShowsTheWindowPastAStalledMaker();

private:
    CQuillmoorApp& m_app;
};

void TestUpdateGate::versionRecordOfAProgramFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("the program") << QString::fromLatin1(kProgram) << true;
    QTest::newRow("a program without the record")
        << QCoreApplication::applicationFilePath() << false;
    QTest::newRow("not a program") << QStringLiteral(QUILLMOOR_SOURCE_DIR "/README.md") << false;
    QTest::newRow("no file") << QStringLiteral("/no/such/file") << false;
    QTest::newRow("no path") << QString() << false;
}

void TestUpdateGate::versionRecordOfAProgramFile()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    CFileVersionInfo info;
    QCOMPARE(info.Create(path), valid);
    QCOMPARE(info.IsValid(), valid);
    if (valid) {
        QCOMPARE(info.GetFixedFileInfo().dwFileVersionMS, 0x00010001u); // 1.1
        QCOMPARE(info.GetFixedFileInfo().dwFileVersionLS, 0x00000000u); // .0.0
        QCOMPARE(info.GetTranslationCount(), 1);
    } else {
        // A failed Create leaves the fixed info zeroed, down to its signature.
        QCOMPARE(info.GetFixedFileInfo().dwSignature, 0u);
    }
    // This test program carries no record: its version is empty.
    QCOMPARE(GetModuleVersionString(), QString());

    // A program file cut short loses its record.
    QTemporaryDir dir;
    QFile whole(QString::fromLatin1(kProgram));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile cut(dir.filePath("cut"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Keeps only the first 4096 bytes, so Create on the copy must fail even though this same info
    // object succeeded in the "the program" row.
    cut.write(whole.read(4096));
    cut.close();
    QVERIFY(!info.Create(cut.fileName()));
}

void TestUpdateGate::gate_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesOn");

    const QByteArray newer = VersionDocument("1.1.0.1");
    QTest::newRow("newer, Yes: download page, no window")
        << "1.1.0.0" << newer << true << true << false;
    QTest::newRow("newer, No: start-up goes on") << "1.1.0.0" << newer << false << true << true;
    QTest::newRow("the same") << "1.1.0.0" << VersionDocument("1.1.0.0") << true << false << true;
    QTest::newRow("lower") << "1.1.0.0" << VersionDocument("1.0.9.9") << true << false << true;
    QTest::newRow("two parts, the same")
        << "1.1.0.0" << VersionDocument("1.1") << true << false << true;
    QTest::newRow("malformed document")
        << "1.1.0.0" << QByteArray("<html><p>oops") << true << false << true;
    QTest::newRow("own version unreadable: anything is newer")
        << "" << VersionDocument("0.0.0.1") << false << true << true;
    // A null QByteArray, unlike the empty-bodied rows, is what gate() reads as "no server" through
    // isNull().
    QTest::newRow("no server") << "1.1.0.0" << QByteArray() << true << false << true;
}

void TestUpdateGate::gate()
{
    QFETCH(QString, own);
    QFETCH(QByteArray, document);
    QFETCH(bool, yes);
    QFETCH(bool, asked);
    QFETCH(bool, goesOn);

    CScriptedHttpServer maker;
    if (document.isNull()) {
        // Takes the port of a server that lives only for this statement, so the maker host names a
        // port with nothing listening.
        const quint16 closed = CScriptedHttpServer().Port();
        qputenv("QUILLMOOR_MAKER_HOST", "127.0.0.1:" + QByteArray::number(closed));
    } else {
        maker.Route("/quillmoor_version.xml", CScriptedHttpServer::Status(200, "OK", document));
        qputenv("QUILLMOOR_MAKER_HOST", maker.HostAndPort().toLatin1());
    }
    QStringList opened;
    // Records each target instead of opening it; returning 0 is what the handler hands back.
    CShellLayer::SetHandler([&opened](const QString& target) {
        opened << target;
        return 0;
    });
    CMessageBoxAnswer answer(yes ? QMessageBox::Yes : QMessageBox::No);
    // The gate returns false only in the row where a newer version meets a Yes answer.
    QCOMPARE(RunUpdateGate(own), goesOn);
    QCOMPARE(answer.texts.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(
            answer.texts.constFirst(),
            QStringLiteral("New update is available. Do you want to go to Norvane and download "
                           "the latest version now?"));
    // A stopped start-up must have opened exactly one target, the maker's /download page;
    // otherwise nothing.
    QCOMPARE(opened, goesOn ? QStringList{} : QStringList{maker.Url("/download")});
    // The lambda holds a reference to the local list, so the handler is cleared before that list
    // goes out of scope.
    CShellLayer::SetHandler({});
}

void TestUpdateGate::badMakerServerIsIgnored_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::newRow("accepts, then sends nothing") << Stalled(60000, 0);
    QTest::newRow("sends the header block, then nothing") << Stalled(0, 60000);
    Reply endless = CScriptedHttpServer::WithoutLength(VersionDocument("9.9.9.9"));
    // The largest qint64 body size means this reply never finishes sending.
    endless.bodySize = std::numeric_limits<qint64>::max();
    QTest::newRow("a document without end") << endless;
}

void TestUpdateGate::badMakerServerIsIgnored()
{
    QFETCH(Reply, reply);
    const ShortStallLimit limit(kShortStallMs);
    CScriptedHttpServer maker;
    maker.Route("/quillmoor_version.xml", reply);
    qputenv("QUILLMOOR_MAKER_HOST", maker.HostAndPort().toLatin1());
    CMessageBoxAnswer answer(QMessageBox::Yes);
    QVERIFY(RunUpdateGate(QStringLiteral("1.1.0.0")));
    QCOMPARE(answer.texts, QStringList{});
    // One request only: the gate does not retry a server that fails it.
    QCOMPARE(maker.Requests().size(), 1);
}

void TestUpdateGate::startUpShowsTheWindowPastAStalledMaker()
{
    CScriptedHttpServer site;
    site.Route("/", CScriptedHttpServer::Html("<html><body>home page</body></html>"));
    qputenv("QUILLMOOR_SITE_HOST", site.HostAndPort().toLatin1());
    CScriptedHttpServer maker;
    maker.Route("/quillmoor_version.xml", Stalled(60000, 0));
    qputenv("QUILLMOOR_MAKER_HOST", maker.HostAndPort().toLatin1());
    // Must be in place before InitInstance, which runs the check with the stalled maker.
    const ShortStallLimit limit(kShortStallMs);
    CMessageBoxAnswer answer(QMessageBox::Yes);

    QVERIFY(m_app.InitInstance());
    QVERIFY(m_app.MainFrame());
    // The main window still shows, even though the maker never answered.
    QVERIFY(m_app.MainFrame()->isVisible());
    QCOMPARE(answer.texts, QStringList{});
    QCOMPARE(maker.Requests().size(), 1);
    m_app.ExitInstance();
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir config;
    // Settings go to a temporary folder, not the user's.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Its Download List and the lock that makes it the one program of its folder: not the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // The program's own start-up reads its command line: give it none of the test's options.
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    CQuillmoorApp app(appArgc, appArgv);
    // Keeps the app from quitting when the main frame closes, since the app is shared by the whole
    // run.
    app.setQuitOnLastWindowClosed(false);
    TestUpdateGate test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updategate.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
