/*
 * Drives the Download Video command end to end in a real main window: the page a tab shows, the
 * dialogs it raises, the job it starts and the file the job leaves. main gives the run a home,
 * settings and cache of its own, plus one scripted server that stands in for every site. It then
 * builds a frame with one tab and runs the test class against both. initTestCase makes the media
 * the pages point to and routes them on that server. Each test shows a page through ShowPage,
 * scripts the user's answers with CModalScript, calls Run, and hands the job to Finish. Frame,
 * server and page counter last across tests; cleanup waits for every job and clears completed
 * rows.
 */
#include "app/mainframe.h"
#include "browser/childframe.h"
#include "browser/profilecookies.h"
#include "browser/quillmoorview.h"
#include "capture/downloadrules.h"
#include "capture/downloadvideocommand.h"
#include "capture/extractorsource.h"
#include "capture/pagemediasource.h"
#include "capture/sitemarkerssource.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/outputwnd.h"
#include "engine/downloadthread.h"
#include "engine/outputformat.h"
#include "provisioning/ffmpegdowloaddlg.h"
#include "tests/support/flvfixture.h"
#include "tests/support/jobfixture.h"
#include "tests/support/modalscript.h"
#include "tests/support/scriptedhttpserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWebEngineProfile>

#include <csignal>

// Runs the Download Video command on real tabs of a real main window, with pages from a test
// server, the dialogs answered as a user would, and the jobs it starts run to their end.
class TestDownloadVideo final : public QObject {
    Q_OBJECT

public:
    // The frame and the server belong to main and outlive the test object, since qExec returns
    // before they are destroyed. home is the temporary home that main set.
    TestDownloadVideo(CMainFrame& frame, CScriptedHttpServer& site, const QString& home)
        : m_frame(frame), m_site(site), m_home(home)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogOffersTheEightTypes();
    void eachType_data();
    void eachType();
    void typedNames_data();
    void typedNames();
    void pagesWithoutAVideo_data();
    void pagesWithoutAVideo();
    void markersInOtherCapitals();
    void alreadyListed_data();
    void alreadyListed();
    void sameVideoUnderTwoTargets();
    void converterMissing_data();
    void converterMissing();
    void replaceQuestion_data();
    void replaceQuestion();
    void missingFolderStartsNothing();
    void pageCopyOfARealPage();
    void unwritablePageCopyDoesNotStopTheCommand();
    void nameWithADotSurvivesAnotherType();
    void pageReadWhileItsLoadEnds();
    void longTitleGivesNamesThatCanBeCreated();
    void lastFolderIsRemembered();
    void paneShownWithoutTakingTheFocus();
    void ctrlDRunsTheCommandOfTheActiveTab();
    void pageScriptsCannotChangeWhatIsRead();
    void secondCommandWhileWaiting();
    void tabClosedWhileWaiting();
    void windowClosedWhileWaiting();
    void enabledExactlyWhileATabIsOpen();
    void rendererDiesWhileWaiting();
    void pageOfferingTwoQualities();
    void conversionOfAWebmSource();
    void membersOnlyVideoAfterLoggingIn();
    void streamThePageFetched();
    void streamQualitiesToChooseFrom();
    void streamConverted();
    void playerOnlyTheExtractorReads();
    void withoutTheExtractor_data();
    void withoutTheExtractor();
    void viewStartsIntoTheSessionItIsGiven_data();
    void viewStartsIntoTheSessionItIsGiven();

private:
    // The frame's download pane, which the command shows when it starts a job.
    COutputWnd* Pane() const { return m_frame.OutputWnd(); }
    // The rows of the frame's download session, where each job the command starts gets a row.
    CDownloadListModel* Rows() const { return m_frame.Downloads()->Rows(); }
    // The jobs of the frame's rows: each one the command started, until cleanup clears them.
    QList<CDownloadThread*> Jobs() const;
    // The view of the active tab, or null when no tab is open.
    CQuillmoorView* View() const { return m_frame.ActiveView(); }
    // Shows html in view (the active tab's by default) and waits until it is there.
    void ShowPage(const QByteArray& html, CQuillmoorView* view = nullptr);
    // Runs the command on the active tab, with the converter looked for in converterFolder.
    CDownloadThread* Run(const QString& converterFolder = QStringLiteral(QUILLMOOR_CONVERTER_DIR));
    // Waits until job has ended and returns its Status text.
    QString Finish(CDownloadThread* job);
    // Makes the active tab's page busy for ms milliseconds, so a read of it has to wait.
    void KeepPageBusy(int ms);
    // Shows a video page that can be made busy.
    void ShowBusyVideoPage();

    // Shared by all tests: tabs opened by one test and not closed stay for the next.
    CMainFrame& m_frame;
    CScriptedHttpServer& m_site;
    QString m_home;
    // The FLV fixture's bytes. They are served at /get_video and must come back unchanged from any
    // download that converts nothing.
    QByteArray m_flv;
    // A real WebM made by ffmpeg, served to the conversion test.
    QByteArray m_webm;
    // Shared by ShowPage and KeepPageBusy. Each call takes the next number, so no page path or
    // busy tag repeats within a run.
    int m_nPage = 0;
    // A fresh folder for each test's targets, removed in cleanup after the jobs have ended.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Upper bound for each wait on a page, a job or the dialogs, generous enough for ffmpeg
// conversions.
constexpr int kTimeoutMs = 60000;
// Type names exactly as the save dialog lists them; CModalScript::SaveAs selects a type by this
// text.
constexpr char kFlash[] = "Flash Video (*.flv)";
constexpr char kMp3[] = "MP3 (*.mp3)";
// How CModalScript records a message box: class, then title, text and icon number, joined by '|'.
// The no-video warning must match this whole line.
const QString kNoVideo =
    QStringLiteral("QMessageBox Quillmoor|Can not find video to download. Please choose a video on "
                   "YouTube first.|%1")
        .arg(int(QMessageBox::Warning));
// The warning for a target the list already has, recorded the same way.
const QString kListed =
    QStringLiteral("QMessageBox Quillmoor|The video is already in your download list|%1")
        .arg(int(QMessageBox::Warning));
// A file dialog's record: class and window title, with no text or icon.
const QString kSaveDialog = QStringLiteral("QFileDialog Save Video As");

// A page with a title after a fixed prefix and a script naming "video_id" and "t". From
// VideoPage("x7Kd_9", "vjVQa1PpcFM", ...) the command builds
// /get_video?video_id=x7Kd_9&t=vjVQa1PpcFM. extra goes into the body before the script.
QByteArray VideoPage(const QByteArray& id, const QByteArray& token, const QByteArray& title,
                     const QByteArray& extra = {})
{
    return "<html><head><title>YouTube - " + title + "</title></head><body><p>watch</p>" + extra +
           "<script>var swfArgs = {\"video_id\": \"" + id + "\", \"t\": \"" + token +
           "\", \"hl\": \"en\"};</script></body></html>";
}

QByteArray ReadFile(const QString& path)
{
    return ReadWholeFile(path);
}

// Polls every 10 ms through qWait, which runs events, so pages load, timers fire and jobs report
// while it waits. Past the timeout it returns false instead of failing, and callers wrap it in
// QVERIFY.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace

void TestDownloadVideo::initTestCase()
{
    QTemporaryDir dir;
    // The fixtures are read into memory, so the temporary folder may go when initTestCase returns.
    const QString flv = dir.filePath(QStringLiteral("fixture.flv"));
    // MakeFlvFixture returns an error text, which is empty on success.
    const QString error = MakeFlvFixture(flv, 2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_flv = ReadFile(flv);
    // A real WebM, for a conversion to read.
    const QString webm = dir.filePath(QStringLiteral("fixture.webm"));
    QProcess ffmpeg;
    // Two seconds of ffmpeg's test picture at 160x120 and 10 frames a second, with a 440 Hz tone,
    // as VP8 video and Vorbis audio.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440", "-t",
                  "2", "-c:v", "libvpx", "-c:a", "libvorbis", webm});
    // Every test that converts needs ffmpeg, so a failure here ends the whole case.
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    m_webm = ReadFile(webm);
    QVERIFY(!m_webm.isEmpty());
    // An HLS stream of three segments, for a page whose player fetches it.
    QProcess hls;
    // Run in the temporary folder, so the playlist and segments are written there and named
    // relative to each other.
    hls.setWorkingDirectory(dir.path());
    // Three seconds of H.264 and AAC with a key frame every 25 frames, one a second at 25 a
    // second, so one-second segments give three of them in a complete playlist.
    hls.start(QStringLiteral("ffmpeg"), {"-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=160x120:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=330",
                                         "-t",
                                         "3",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-g",
                                         "25",
                                         "-c:a",
                                         "aac",
                                         "-f",
                                         "hls",
                                         "-hls_time",
                                         "1",
                                         "-hls_playlist_type",
                                         "vod",
                                         "-hls_segment_filename",
                                         "seg%d.ts",
                                         "v.m3u8"});
    QVERIFY(hls.waitForFinished(60000) && hls.exitCode() == 0);
    const QByteArray playlist = ReadFile(dir.filePath(QStringLiteral("v.m3u8")));
    // Each playlist is served with its type, its exact length and a closed connection, as a real
    // server might send it.
    m_site.Route("/stream/v.m3u8",
                 CScriptedHttpServer::Reply{
                     .head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                             "Content-Length: " +
                             QByteArray::number(playlist.size()) + "\r\nConnection: close\r\n\r\n",
                     .body = playlist});
    // Two qualities of it named by a master playlist (the same segments under both).
    const QByteArray master = "#EXTM3U\n#EXT-X-VERSION:3\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=80x60\nlow.m3u8\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=600000,RESOLUTION=160x120\nv.m3u8\n";
    // The master names two qualities. The low one is the same playlist under another name, so
    // either quality plays the same segments.
    for (const auto& [path, body] :
         {std::pair{"/stream/master.m3u8", master}, std::pair{"/stream/low.m3u8", playlist}})
        m_site.Route(path,
                     CScriptedHttpServer::Reply{
                         .head = "HTTP/1.1 200 OK\r\nContent-Type: "
                                 "application/vnd.apple.mpegurl\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n",
                         .body = body});
    // The segments are routed under the names the playlist gives them, relative to /stream/.
    for (const QString& segment : QDir(dir.path()).entryList({QStringLiteral("seg*.ts")}))
        m_site.Route("/stream/" + segment.toLatin1(),
                     CScriptedHttpServer::Ok(ReadFile(dir.filePath(segment))));
    // Serves the FLV fixture for whatever id and token a video page names; the tests check the
    // query on the job's address instead.
    m_site.Route("/get_video", CScriptedHttpServer::Ok(m_flv));
    // The address the busy page fetches when it starts spinning.
    m_site.Route("/busy-began", CScriptedHttpServer::Html("began"));
    // The archive the converter dialog's download button fetches, taken from the build folder.
    m_site.Route("/download/ffmpeg.zip", CScriptedHttpServer::Ok(ReadFile(
                                             QStringLiteral(QUILLMOOR_BUILD_DIR "/ffmpeg.zip"))));
    // The window is shown and exposed once, before any test, so the tabs' pages can render.
    m_frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_frame));
}

void TestDownloadVideo::init()
{
    // Fresh target folder; a tab must be open, so a test that closes all tabs has to open one
    // again.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(View());
    // The default page's title "A/B: C?" holds characters a file name cannot have, which
    // dialogOffersTheEightTypes checks are dropped.
    ShowPage(VideoPage("x7Kd_9", "vjVQa1PpcFM", "A/B: C?"));
}

void TestDownloadVideo::cleanup()
{
    // A job still running would keep its row and write into the folder about to be removed.
    for (const CDownloadThread* job : Jobs())
        QVERIFY(WaitUntil([job] { return job->HasEnded(); }));
    // Clears the rows of ended jobs, so later tests that count rows start from an empty list.
    Rows()->ClearCompleted();
    // Dropped last, after every job has stopped writing under it.
    m_dir.reset();
}

QList<CDownloadThread*> TestDownloadVideo::Jobs() const
{
    // A row whose job is null is skipped, so the list holds only live jobs.
    QList<CDownloadThread*> jobs;
    for (int row = 0; row < Rows()->rowCount(); ++row) {
        if (CDownloadThread* job = Rows()->JobOf(row))
            jobs << job;
    }
    return jobs;
}

void TestDownloadVideo::ShowPage(const QByteArray& html, CQuillmoorView* view)
{
    // A new path for each call, so the wait below can't match a page already shown.
    const QByteArray path = "/watch" + QByteArray::number(++m_nPage);
    // Each page is routed before navigating, so the first request already finds it.
    m_site.Route(path, CScriptedHttpServer::Html(html));
    if (!view)
        view = View();
    // Navigates the given view, which may be one outside the frame.
    view->NavigateTo(m_site.Url(QString::fromLatin1(path)));
    // Both are needed: the address changes before the new document is ready.
    QVERIFY(WaitUntil([&] {
        return view->url().path() == QString::fromLatin1(path) && view->IsDocumentReady();
    }));
    // The view's own readiness wait comes last, once the document is ready.
    view->WaitUntilReady();
}

CDownloadThread* TestDownloadVideo::Run(const QString& converterFolder)
{
    // A command built on the stack each time, on the active view, with the frame's download
    // session. It does not outlive the call, and the job it starts lives on in the session's rows.
    CQuillmoorView* view = View();
    CDownloadVideoCommand command(*view, *m_frame.Downloads(), *view);
    command.SetConverterFolder(converterFolder);
    // Returns the job started, or null when the command ended without one.
    return command.Run();
}

QString TestDownloadVideo::Finish(CDownloadThread* job)
{
    // A null job or one that never ends gives a text of its own, so the QCOMPARE that follows
    // prints a readable mismatch instead of crashing.
    if (!job || !WaitUntil([job] { return job->HasEnded(); }))
        return QStringLiteral("(not ended)");
    // The view learns of the last report at the next refresh.
    Rows()->Refresh();
    return JobCells(*Rows(), job).constFirst();
}

void TestDownloadVideo::KeepPageBusy(int ms)
{
    // The page tells the server when its one thread enters the loop, so the test knows the
    // page is busy from then on.
    const QString tag = QString::number(++m_nPage);
    // setTimeout 0 lets runJavaScript return at once with 1, and busy runs afterwards in the
    // page's own turn; busy comes from the page ShowBusyVideoPage shows.
    View()->page()->runJavaScript(
        QStringLiteral("setTimeout(function () { busy(%1, '%2'); }, 0); 1").arg(ms).arg(tag));
    QVERIFY(WaitUntil([this, tag] {
        const QList<QByteArray> requests = m_site.Requests();
        return std::any_of(requests.begin(), requests.end(), [&tag](const QByteArray& r) {
            // The trailing space ends the request target, so tag 12 doesn't match a request for
            // tag 123.
            return r.startsWith("GET /busy-began?" + tag.toLatin1() + ' ');
        });
    }));
}

void TestDownloadVideo::ShowBusyVideoPage()
{
    // busy fetches its ping first and then spins the page's thread for ms milliseconds, so nothing
    // else runs in the page until it stops.
    ShowPage(VideoPage(
        "busy1", "tok", "Busy page",
        "<script>function busy(ms, tag) { fetch('/busy-began?' + tag); var t = Date.now();"
        " while (Date.now() - t < ms); }</script>"));
}

void TestDownloadVideo::dialogOffersTheEightTypes()
{
    QStringList filters;
    QString proposed;
    QString folder;
    // Reads the save dialog and cancels it, so no job is started.
    CModalScript script({CModalScript::Inspect(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            filters = dialog->nameFilters();
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            folder = dialog->directory().absolutePath();
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        },
        CModalScript::Reject())});
    const int rows = Rows()->rowCount();
    QVERIFY(!Run());
    // The save dialog is the only modal window shown.
    QCOMPARE(script.seen, QStringList{kSaveDialog});
    // All eight types, in this order; eachType relies on each type's text.
    QCOMPARE(filters,
             (QStringList{"Flash Video (*.flv)", "iPod Video (*.mov)", "iPhone Video (*.mp4)",
                          "PSP H.264 (*.mp4)", "Cell Phone (*.3gp)", "Windows Media Video (*.wmv)",
                          "Xvid MPEG-4 (*.avi)", "MP3 (*.mp3)"}));
    // The title's characters that cannot stand in a file name are gone.
    QCOMPARE(proposed, QStringLiteral("AB C"));
    // Nothing saved yet: the user's videos folder.
    QCOMPARE(folder, QDir(m_home).filePath(QStringLiteral("Videos")));
    // A cancelled dialog adds no row.
    QCOMPARE(Rows()->rowCount(), rows);
    QVERIFY(Jobs().empty());
}

void TestDownloadVideo::eachType_data()
{
    // Each row gives a type as the dialog shows it, the extension it adds, whether the job
    // converts, and the format recorded.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<OutputFormat>("format");

    // Flash Video is the one type that saves the fetched file as it is.
    QTest::newRow("Flash Video keeps the file") << kFlash << ".flv" << false << OutputFormat::Flv;
    QTest::newRow("iPod") << "iPod Video (*.mov)"
                          << ".mov" << true << OutputFormat::IPod;
    // "iPod" is not in "iPhone": the first word found wins, and it is iPhone's own.
    QTest::newRow("iPhone is 2, not 1") << "iPhone Video (*.mp4)"
                                        << ".mp4" << true << OutputFormat::IPhone;
    // Both types end in .mp4, so the format must come from the type's text, not from the
    // extension.
    QTest::newRow("PSP shares *.mp4 with iPhone") << "PSP H.264 (*.mp4)"
                                                  << ".mp4" << true << OutputFormat::Psp;
    QTest::newRow("cell phone") << "Cell Phone (*.3gp)"
                                << ".3gp" << true << OutputFormat::CellPhone;
    QTest::newRow("Windows Media") << "Windows Media Video (*.wmv)"
                                   << ".wmv" << true << OutputFormat::WindowsMedia;
    QTest::newRow("Xvid") << "Xvid MPEG-4 (*.avi)"
                          << ".avi" << true << OutputFormat::Xvid;
    QTest::newRow("MP3") << kMp3 << ".mp3" << true << OutputFormat::Mp3;
}

void TestDownloadVideo::eachType()
{
    QFETCH(QString, type);
    QFETCH(QString, extension);
    QFETCH(bool, convert);
    QFETCH(OutputFormat, format);

    // Typed without an extension, so the extension added is the one chosen.
    const QString typed = m_dir->filePath(QStringLiteral("clip"));
    CModalScript script({CModalScript::SaveAs(type, typed)});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    const QString target = typed + extension;
    QCOMPARE(job->Params().path, target);
    // The address built from the default page's id and token.
    QCOMPARE(job->Params().url, m_site.Url("/get_video?video_id=x7Kd_9&t=vjVQa1PpcFM"));
    // Only Flash Video saves without converting.
    QCOMPARE(job->Params().Converts(), convert);
    QCOMPARE(job->Params().format, format);
    // The new row shows the file's name and its full path.
    const int row = Rows()->FindJobRow(job);
    QCOMPARE(Rows()->CellText(row, CDownloadListModel::FileName), "clip" + extension);
    QCOMPARE(Rows()->CellText(row, CDownloadListModel::FullPath), target);

    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    // A conversion leaves no downloaded .flv beside its target.
    QVERIFY(!QFile::exists(target + ".flv") || !convert);
    // A converted file must be a medium longer than a second; an unconverted one must be the
    // fixture byte for byte.
    if (convert)
        QVERIFY(ProbeDuration(target) > 1.0);
    else
        QCOMPARE(ReadFile(target), m_flv);
    // No warning or other dialog besides the save dialog.
    QCOMPARE(script.seen, QStringList{kSaveDialog});
}

void TestDownloadVideo::typedNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("convert");

    // The extension of the chosen type is always added, even to a name that already has it or has
    // another.
    QTest::newRow("clip gets .flv") << "clip" << kFlash << "clip.flv" << false;
    QTest::newRow("clip.flv gets it again") << "clip.flv" << kFlash << "clip.flv.flv" << false;
    QTest::newRow("clip.avi with Flash Video is kept as FLV")
        << "clip.avi" << kFlash << "clip.avi.flv" << false;
    // Blanks, an apostrophe and a hash sign stay in the name as typed.
    QTest::newRow("a name with blanks and signs")
        << "it's clip #1" << kFlash << "it's clip #1.flv" << false;
}

void TestDownloadVideo::typedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QFETCH(QString, target);
    QFETCH(bool, convert);

    CModalScript script({CModalScript::SaveAs(type, m_dir->filePath(typed))});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    QCOMPARE(job->Params().path, m_dir->filePath(target));
    QCOMPARE(job->Params().Converts(), convert);
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QCOMPARE(ReadFile(m_dir->filePath(target)), m_flv);
    // Only the target is in the folder, so no leftover or second file was made.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{target});
}

void TestDownloadVideo::pagesWithoutAVideo_data()
{
    // Each page fails in its own way to give a usable id and token.
    QTest::addColumn<QByteArray>("page");

    QTest::newRow("no token") << QByteArray(
        "<html><head><title>YouTube - x</title></head><body>"
        "<script>var a = {\"video_id\": \"abc\"};</script></body></html>");
    QTest::newRow("no identifier")
        << QByteArray("<html><head><title>YouTube - x</title></head><body>"
                      "<script>var a = {\"t\": \"tok\"};</script></body></html>");
    // A token of blanks alone counts as none.
    QTest::newRow("an empty token") << VideoPage("abc", "  ", "x");
    // Both markers stand inside one string, and the id's value is never closed by a quote.
    QTest::newRow("an identifier never closed") << QByteArray(
        "<html><body><script>var a = '\"t\": \"tok\" \"video_id\": \"abc';</script></body></html>");
    QTest::newRow("the home page") << QByteArray("<html><body><p>home</p></body></html>");
}

void TestDownloadVideo::pagesWithoutAVideo()
{
    QFETCH(QByteArray, page);
    ShowPage(page);
    // Removed first, so the check below sees a copy written by this run.
    QFile::remove(DownloadRules::PageCopyPath());

    // Confirms the warning with Ok.
    CModalScript script({CModalScript::Press(QMessageBox::Ok)});
    QVERIFY(!Run());
    QCOMPARE(script.seen, QStringList{kNoVideo});
    QVERIFY(Jobs().empty());
    QCOMPARE(Rows()->rowCount(), 0);
    // The copy is written before the page is looked at.
    QVERIFY(ReadFile(DownloadRules::PageCopyPath()).startsWith("<html>"));
}

void TestDownloadVideo::markersInOtherCapitals()
{
    // Upper-case markers and title prefix must still be found.
    ShowPage("<html><head><title>YOUTUBE - Mixed Case</title></head><body><script>var a = "
             "{\"VIDEO_ID\": \"AbC-9\", \"T\": \"XyZ\"};</script></body></html>");
    QString proposed;
    // Reads the proposed name, then saves as Flash Video.
    CModalScript script({CModalScript::Inspect(
        [&](QWidget* modal) {
            proposed =
                QFileInfo(qobject_cast<QFileDialog*>(modal)->selectedFiles().value(0)).fileName();
        },
        CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("clip"))))});
    CDownloadThread* job = Run();
    QVERIFY(job);
    // The values keep their own case.
    QCOMPARE(job->Params().url, m_site.Url("/get_video?video_id=AbC-9&t=XyZ"));
    QCOMPARE(proposed, QStringLiteral("Mixed Case"));
}

void TestDownloadVideo::alreadyListed_data()
{
    // Each row gives the type and name of a first download, then those of a second that must be
    // refused.
    QTest::addColumn<QString>("firstType");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("secondType");
    QTest::addColumn<QString>("second");

    // The first job completes before the second try, so the check covers completed rows too.
    QTest::newRow("the same target, completed") << kFlash << "clip" << kFlash << "clip";
    // Names that differ only in case refer to the same target.
    QTest::newRow("a target differing only in A-Z case") << kFlash << "Clip" << kFlash << "cLIP";
    // A conversion's download (the target with ".flv") is a file a job writes too.
    QTest::newRow("a Flash Video target that a listed conversion downloads to")
        << kMp3 << "clip" << kFlash << "clip.mp3";
    // The same pair the other way round: clip.mp3.flv is listed first, and the conversion would
    // download to it.
    QTest::newRow("a conversion that would download to a listed target")
        << kFlash << "clip.mp3" << kMp3 << "clip";
}

void TestDownloadVideo::alreadyListed()
{
    QFETCH(QString, firstType);
    QFETCH(QString, first);
    QFETCH(QString, secondType);
    QFETCH(QString, second);

    {
        CModalScript one({CModalScript::SaveAs(firstType, m_dir->filePath(first))});
        CDownloadThread* job = Run();
        QVERIFY(job);
        QCOMPARE(Finish(job), QStringLiteral("Completed"));
    }
    // The folder as the first job left it, to check that the second try adds nothing.
    const QStringList files = QDir(m_dir->path()).entryList(QDir::Files);

    // Listed comes first: a file may exist too, but no replace question is asked.
    CModalScript two({CModalScript::SaveAs(secondType, m_dir->filePath(second)),
                      CModalScript::Press(QMessageBox::Ok)});
    QVERIFY(!Run());
    QCOMPARE(two.seen, (QStringList{kSaveDialog, kListed}));
    // Still one job and one row: the refused try added neither.
    QCOMPARE(Jobs().size(), qsizetype(1));
    QCOMPARE(Rows()->rowCount(), 1);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), files);
}

void TestDownloadVideo::sameVideoUnderTwoTargets()
{
    // Two saves of the same page under two names.
    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("one"))),
                         CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("two")))});
    CDownloadThread* one = Run();
    CDownloadThread* two = Run();
    QVERIFY(one && two && one != two);
    // The same address under two targets is allowed; only a listed target is refused.
    QCOMPARE(one->Params().url, two->Params().url);
    QCOMPARE(Finish(one), QStringLiteral("Completed"));
    QCOMPARE(Finish(two), QStringLiteral("Completed"));
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("one.flv"))), m_flv);
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("two.flv"))), m_flv);
}

void TestDownloadVideo::converterMissing_data()
{
    // Each row gives a type, the contents of a file named ffmpeg in the converter folder (empty:
    // no file), whether the converter dialog is expected, and whether its download button is
    // pressed.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("inFolder");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("download");

    // Declining the converter dialog ends the command with nothing started.
    QTest::newRow("declined: no job, no row") << kMp3 << "" << true << false;
    QTest::newRow("fetched: the job converts with it") << kMp3 << "" << true << true;
    // A file of that name made without the right to run counts as missing.
    QTest::newRow("one that cannot run is missing") << kMp3 << "not a program" << true << false;
    // Flash Video converts nothing, so the folder is never checked and no dialog appears.
    QTest::newRow("Flash Video never looks for it") << kFlash << "" << false << false;
}

void TestDownloadVideo::converterMissing()
{
    QFETCH(QString, type);
    QFETCH(QString, inFolder);
    QFETCH(bool, offered);
    QFETCH(bool, download);

    // A converter folder of the test's own, empty unless the row puts a file in it.
    QTemporaryDir converter;
    if (!inFolder.isEmpty()) {
        QFile file(converter.filePath(QStringLiteral("ffmpeg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(inFolder.toUtf8());
    }
    const QString target = m_dir->filePath(QStringLiteral("clip"));
    QList<CModalScript::Step> steps{CModalScript::SaveAs(type, target)};
    if (offered) {
        // Clicks the download button when the modal is the converter dialog and the row says to;
        // otherwise it rejects the dialog.
        steps << [download](QWidget* modal) {
            auto* dialog = qobject_cast<CFfmpegDowloadDlg*>(modal);
            if (download && dialog)
                dialog->DownloadButton()->click();
            else
                qobject_cast<QDialog*>(modal)->reject();
        };
    }
    // The request count before the command, to prove a declined dialog fetched nothing.
    const qsizetype requests = m_site.Requests().size();
    CModalScript script(steps);
    CDownloadThread* job = Run(converter.path());
    // Every scripted step was used.
    QCOMPARE(script.Pending(), 0);
    // The script's record holds "unexpected" for a modal it had no step for.
    QVERIFY2(!script.seen.join(u'\n').contains("unexpected"), qPrintable(script.seen.join(u'\n')));
    if (offered)
        QCOMPARE(script.seen.value(1),
                 QStringLiteral("CFfmpegDowloadDlg Download Video Conversion Program"));

    // A declined dialog: no job, no row and no request.
    if (offered && !download) {
        QVERIFY(!job);
        QVERIFY(Jobs().empty());
        QCOMPARE(Rows()->rowCount(), 0);
        QCOMPARE(m_site.Requests().size(), requests);
        return;
    }
    QVERIFY(job);
    // The job keeps the folder the command was given.
    QCOMPARE(job->Params().converterFolder, converter.path());
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    // The fetched archive leaves a converter that can run, and the job made an MP3 longer than a
    // second.
    if (download) {
        QVERIFY(QFileInfo(converter.filePath(QStringLiteral("ffmpeg"))).isExecutable());
        QVERIFY(ProbeDuration(target + ".mp3") > 1.0);
    } else {
        // Without the converter, the FLV is written as it is and the converter folder stays empty.
        QCOMPARE(ReadFile(target + ".flv"), m_flv);
        QVERIFY(QDir(converter.path()).isEmpty());
    }
}

void TestDownloadVideo::replaceQuestion_data()
{
    // Each row gives a type, an existing entry's name, its kind (a file, a link or a folder), the
    // button to press, the question expected (empty: none) and whether a job starts.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("started");

    // Questions about a file carry the save dialog's title. A text starting with "%DIR%" is the
    // folder message, under the program's title, and the marker is replaced with the test's folder
    // when compared.
    const auto warning = [](const QString& text) {
        return QStringLiteral("QMessageBox %1|%2|%3")
            .arg(text.startsWith(QLatin1String("%DIR%")) ? "Quillmoor" : "Save Video As", text)
            .arg(int(QMessageBox::Warning));
    };
    const QString clipFlv = warning("clip.flv already exists.\nDo you want to replace it?");
    QTest::newRow("clip.flv exists, No keeps it") << kFlash << "clip.flv"
                                                  << "file" << QMessageBox::No << clipFlv << false;
    QTest::newRow("clip.flv exists, Yes replaces it")
        << kFlash << "clip.flv"
        << "file" << QMessageBox::Yes << clipFlv << true;
    // Only "clip" exists; the target is clip.flv, so nothing is asked and NoButton is never
    // pressed.
    QTest::newRow("only the typed name exists: not asked")
        << kFlash << "clip"
        << "file" << QMessageBox::NoButton << "" << true;
    // For MP3 the conversion's download is clip.mp3.flv, so the question names that file and not
    // the target.
    QTest::newRow("a conversion's download would replace a file")
        << kMp3 << "clip.mp3.flv"
        << "file" << QMessageBox::No
        << warning("clip.mp3.flv already exists.\nDo you want to replace it?") << false;
    // The link at clip.flv points outside the folder; Yes must replace the link and leave the file
    // it points to as it was.
    QTest::newRow("a link is replaced, not written through")
        << kFlash << "clip.flv"
        << "link" << QMessageBox::Yes << clipFlv << true;
    // A folder at the target's name can't be replaced; Ok only closes the message, and no job
    // starts.
    QTest::newRow("a folder cannot be replaced")
        << kFlash << "clip.flv"
        << "folder" << QMessageBox::Ok
        << warning("%DIR%/clip.flv\nThis is a folder. Choose another name.") << false;
}

void TestDownloadVideo::replaceQuestion()
{
    QFETCH(QString, type);
    QFETCH(QString, existing);
    QFETCH(QString, kind);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, asked);
    QFETCH(bool, started);

    const QByteArray old = "the user's own file";
    const QString there = m_dir->filePath(existing);
    QTemporaryDir elsewhere;
    const QString linked = elsewhere.filePath(QStringLiteral("outside.flv"));
    {
        // For a link, the old content goes to the outside file and the link is made beside the
        // target.
        QFile file(kind == QLatin1String("link") ? linked : there);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(there));
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(linked, there));
    }
    // Set by the question's step: whether No is the default button.
    bool noByDefault = false;
    QList<CModalScript::Step> steps{
        CModalScript::SaveAs(type, m_dir->filePath(QStringLiteral("clip")))};
    if (!asked.isEmpty()) {
        steps << CModalScript::Inspect(
            [&noByDefault](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                noByDefault = box && box->defaultButton() == box->button(QMessageBox::No);
            },
            CModalScript::Press(answer));
    }
    CModalScript script(steps);
    CDownloadThread* job = Run();
    QStringList expected{kSaveDialog};
    // The expected record with "%DIR%" replaced by the test's folder.
    if (!asked.isEmpty())
        expected << QString(asked).replace(QLatin1String("%DIR%"), m_dir->path());
    QCOMPARE(script.seen, expected);
    // The question about replacing says No unless told otherwise.
    QCOMPARE(noByDefault, !asked.isEmpty() && kind != QLatin1String("folder"));
    // A job starts only when replacing was agreed to or nothing was asked.
    QCOMPARE(job != nullptr, started);
    if (job)
        QCOMPARE(Finish(job), QStringLiteral("Completed"));

    // The file behind the link is unchanged, and the target is a regular file holding the
    // download.
    if (kind == QLatin1String("link")) {
        QCOMPARE(ReadFile(linked), old);
        QVERIFY(!QFileInfo(there).isSymLink());
        QCOMPARE(ReadFile(there), m_flv);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(there).isDir());
    } else if (started && existing == QLatin1String("clip.flv")) {
        QCOMPARE(ReadFile(there), m_flv);
    } else {
        QCOMPARE(ReadFile(there), old);
    }
}

void TestDownloadVideo::missingFolderStartsNothing()
{
    // A folder, with a blank in its name, that is never made.
    const QString folder = m_dir->filePath(QStringLiteral("not there"));
    CModalScript script(
        {CModalScript::SaveAs(kFlash, folder + "/clip"), CModalScript::Press(QMessageBox::Ok)});
    QVERIFY(!Run());
    QCOMPARE(
        script.seen.value(1),
        QStringLiteral("QMessageBox Quillmoor|%1\nThis folder does not exist. Choose a folder that "
                       "exists and try again.|%2")
            .arg(folder)
            .arg(int(QMessageBox::Warning)));
    QVERIFY(Jobs().empty());
    // The command does not make the missing folder.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestDownloadVideo::pageCopyOfARealPage()
{
    // A page with é, a euro sign and line breaks in a pre block, and no video.
    ShowPage(
        QString::fromUtf16(u"<html><head><title>YouTube - Caf\u00e9</title></head><body>"
                           u"<pre>first\nsecond \u00e9t\u00e9 \u20ac after</pre></body></html>")
            .toUtf8());
    QFile::remove(DownloadRules::PageCopyPath());
    CModalScript script({CModalScript::Press(QMessageBox::Ok)});
    QVERIFY(!Run());
    // The copy goes to youtube.html under the cache folder that main set.
    QCOMPARE(DownloadRules::PageCopyPath(),
             QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath(QStringLiteral("youtube.html")));
    const QByteArray copy = ReadFile(DownloadRules::PageCopyPath());
    // é arrives as the single byte 0xE9, not as two UTF-8 bytes.
    QVERIFY2(copy.startsWith("<html><head><title>YouTube - Caf\xe9</title>"), copy.constData());
    // Line breaks arrive as CR LF, and the copy ends right before the euro sign.
    QVERIFY2(copy.endsWith("<pre>first\r\nsecond \xe9t\xe9 "), copy.constData());
}

void TestDownloadVideo::unwritablePageCopyDoesNotStopTheCommand()
{
    // A folder where the copy would go: it cannot be written.
    const QString copy = DownloadRules::PageCopyPath();
    QFile::remove(copy);
    // mkpath makes a folder where the copy would be written.
    QVERIFY(QDir().mkpath(copy));
    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("clip")))});
    CDownloadThread* job = Run();
    // Removed straight after the command, before any check below could return early, so later
    // tests find the copy's path free.
    QVERIFY(QDir().rmdir(copy));
    QVERIFY(job);
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
}

void TestDownloadVideo::nameWithADotSurvivesAnotherType()
{
    ShowPage(VideoPage("abc", "tok", "Vol. 2 Live"));
    QString shown;
    // A step that works the dialog's own widgets, as a user would, instead of calling SaveAs.
    CModalScript script({[this, &shown](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->setDirectory(m_dir->path());
        // The object names of Qt's own file dialog widgets. If either is missing the step rejects
        // the dialog, and the check below shows the record.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!name || !types)
            return static_cast<QDialog*>(dialog)->reject();
        // The dot in "Vol. 2 Live" makes ". 2 Live" look like an extension that a change of type
        // could replace.
        name->setText(QStringLiteral("Vol. 2 Live"));
        // The last type, chosen with the keyboard as a user does; then Save.
        types->setFocus();
        // End selects the last type, MP3.
        QTest::keyClick(types, Qt::Key_End);
        // After 200 ms the name is read back, so a change of type that rewrote it would show, and
        // then the dialog is accepted.
        QTimer::singleShot(200, dialog, [dialog, name, &shown] {
            shown = name->text();
            static_cast<QDialog*>(dialog)->accept();
        });
    }});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    QCOMPARE(shown, QStringLiteral("Vol. 2 Live"));
    // ".mp3" is added to the whole name, with the dot part kept.
    QCOMPARE(job->Params().path, m_dir->filePath(QStringLiteral("Vol. 2 Live.mp3")));
    QCOMPARE(job->Params().format, OutputFormat::Mp3);
}

void TestDownloadVideo::pageReadWhileItsLoadEnds()
{
    // The page's load ends while the read waits: the load event is held back by a picture
    // that comes late, and its handler keeps the page busy. The read must still get its page.
    CScriptedHttpServer::Reply late = CScriptedHttpServer::Status(200, "OK", "not a picture");
    late.headDelayMs = 500;
    m_site.Route("/late.png", late);
    m_site.Route("/onload-began", CScriptedHttpServer::Html("began"));
    const QByteArray page = VideoPage("onload1", "tok", "Onload",
                                      "<img src='/late.png'><script>window.onload = function () {"
                                      " fetch('/onload-began'); var t = Date.now();"
                                      " while (Date.now() - t < 1500); };</script>");
    m_site.Route("/onload-page", CScriptedHttpServer::Html(page));
    const qsizetype before = m_site.Requests().size();
    View()->NavigateTo(m_site.Url("/onload-page"));
    // The onload ping shows the handler has begun to spin the page for 1500 ms.
    QVERIFY(WaitUntil([&] {
        const QList<QByteArray> requests = m_site.Requests().mid(before);
        return std::any_of(requests.begin(), requests.end(),
                           [](const QByteArray& r) { return r.startsWith("GET /onload-began "); });
    }));
    // The command starts while the document is still not ready.
    QVERIFY(!View()->IsDocumentReady());
    // Reaching the save dialog proves the page was read; rejecting it ends the command.
    CModalScript script({CModalScript::Reject()});
    QVERIFY(!Run());
    QCOMPARE(script.seen, QStringList{kSaveDialog});
}

void TestDownloadVideo::longTitleGivesNamesThatCanBeCreated()
{
    // "Long " and 200 copies of é: 405 bytes in UTF-8.
    const QString title = QString::fromUtf16(u"Long ") + QString(200, QChar(0x00E9));
    ShowPage(VideoPage("abc", "tok", title.toUtf8()));
    // The proposed name as it stands, the type chosen, Save; the job converts through the
    // intermediate file with its longer name.
    CModalScript script({[this](QWidget* modal) {
        // Keeps the proposed name and picks MP3.
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        const QString name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->setDirectory(m_dir->path());
        dialog->selectNameFilter(QString::fromLatin1(kMp3));
        dialog->selectFile(m_dir->filePath(name));
        static_cast<QDialog*>(dialog)->accept();
    }});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    // The name starts as the title does, and the job must complete under it.
    QVERIFY(QFileInfo(job->Params().path).fileName().startsWith(u"Long \u00e9\u00e9"));
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY(QFileInfo(job->Params().path).size() > 0);
}

void TestDownloadVideo::lastFolderIsRemembered()
{
    QTemporaryDir other;
    {
        // The braces end the first script before the second is made; the job the first run started
        // runs on.
        CModalScript first({CModalScript::SaveAs(kFlash, other.filePath(QStringLiteral("clip")))});
        QVERIFY(Run());
    }
    QString opened;
    // Only the folder the dialog opens in is read, then the dialog is cancelled.
    CModalScript second({CModalScript::Inspect(
        [&opened](QWidget* modal) {
            opened = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        },
        CModalScript::Reject())});
    QVERIFY(!Run());
    QCOMPARE(opened, other.path());

    // Kept in the settings file, for the next start.
    QSettings settings;
    // sync writes the settings out, so a second QSettings reading the same file sees the folder as
    // a next start would.
    settings.sync();
    QSettings onDisk(settings.fileName(), QSettings::NativeFormat);
    QCOMPARE(onDisk.value(QLatin1String(CDownloadVideoCommand::kLastFolderKey)).toString(),
             other.path());
    // The first run's job is held by no variable, so it is waited for here by way of the rows.
    QVERIFY(WaitUntil([this] {
        const auto jobs = Jobs();
        return std::all_of(jobs.begin(), jobs.end(), [](auto* job) { return job->HasEnded(); });
    }));
}

void TestDownloadVideo::paneShownWithoutTakingTheFocus()
{
    // Hidden first, so the command has to show the pane.
    Pane()->hide();
    m_frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_frame));
    View()->setFocus();
    QWidget* focused = QApplication::focusWidget();
    // The focus must be in the view before the command runs.
    QVERIFY(focused && (focused == View() || View()->isAncestorOf(focused)));

    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("clip")))});
    QVERIFY(Run());
    QVERIFY(Pane()->isVisible());
    // The window's own focus, which comes back with the window's activation.
    QCOMPARE(m_frame.focusWidget(), focused);
}

void TestDownloadVideo::ctrlDRunsTheCommandOfTheActiveTab()
{
    // Two tabs on two videos: the key works on the one shown.
    QPointer<CChildFrame> second = m_frame.TabArea()->OpenTab(QStringLiteral("YouTube"));
    // ShowPage uses the active view, which is the new tab's.
    ShowPage(VideoPage("second-tab", "tok2", "Second"));
    m_frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_frame));
    View()->setFocus();
    // The command started by the key looks for the converter in the program's own folder; the
    // Flash Video type does not need it.
    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("by key")))});
    // Sent to the focused widget, as a key press reaches the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
    // The key's command runs through the event loop, so the test waits until a job exists.
    QVERIFY(WaitUntil([this] { return !Jobs().empty(); }));
    QCOMPARE(script.seen, QStringList{kSaveDialog});
    CDownloadThread* job = Jobs().constFirst();
    QCOMPARE(job->Params().url, m_site.Url("/get_video?video_id=second-tab&t=tok2"));
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    // Closed and waited for, so later tests start again with one tab.
    second->close();
    QVERIFY(WaitUntil([&second] { return second.isNull(); }));
}

void TestDownloadVideo::pageScriptsCannotChangeWhatIsRead()
{
    // The page replaces what a script of its own world would read the page with. (Its source
    // is part of the page: the markers are put together so as not to stand in it.)
    ShowPage(VideoPage(
        "real-id", "real-token", "Real",
        "<script>var q = '\"', fake = '<html>' + q + 'video_id' + q + ': ' + q + 'fake' + q +"
        "', ' + q + 't' + q + ': ' + q + 'fake' + q + '</html>';"
        "Object.defineProperty(Element.prototype, 'outerHTML', {get: function () { return fake; }});"
        "Object.defineProperty(Element.prototype, 'tagName', {get: function () { return 'HTML'; }});"
        "document.getElementsByTagName = function () { return []; };"
        "Object.defineProperty(document, 'all', {get: function () { return undefined; }});"
        "</script>"));
    // The page's own scripts have run by then, so the command reads the page after the overrides.
    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("clip")))});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    // The real markers reach the job, not the false ones.
    QCOMPARE(job->Params().url, m_site.Url("/get_video?video_id=real-id&t=real-token"));
}

void TestDownloadVideo::secondCommandWhileWaiting()
{
    ShowBusyVideoPage();
    // The page spins for 3 s, so the first Run has to wait for its read.
    KeepPageBusy(3000);
    bool secondReturned = false;
    CDownloadThread* second = nullptr;
    // Fires inside the first Run's wait; the second command must return at once, with no job.
    QTimer::singleShot(200, this, [&] {
        second = Run();
        secondReturned = true;
    });
    // One step, which rejects the first command's save dialog.
    CModalScript script({CModalScript::Reject()});
    QVERIFY(!Run());
    QVERIFY(secondReturned);
    QVERIFY(!second);
    // One dialog, the first command's, after its page came.
    QCOMPARE(script.seen, QStringList{kSaveDialog});
}

void TestDownloadVideo::tabClosedWhileWaiting()
{
    // A second tab, so the frame keeps one when this one closes.
    m_frame.TabArea()->OpenTab(QStringLiteral("YouTube"));
    ShowBusyVideoPage();
    // Far longer than the test waits: the wait must end with the tab, not with the page.
    KeepPageBusy(30000);
    QPointer<CChildFrame> tab = m_frame.ActiveTab();
    // Closes the tab 200 ms into the wait, unless it is already gone.
    QTimer::singleShot(200, this, [tab] {
        if (tab)
            tab->close();
    });
    // No steps: any modal window would be recorded as unexpected.
    CModalScript script;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Run());
    // 15 s, well under the 30 s the page spins.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(WaitUntil([&tab] { return tab.isNull(); }));
    QCOMPARE(script.seen, QStringList());
    QVERIFY(Jobs().empty());
}

void TestDownloadVideo::windowClosedWhileWaiting()
{
    ShowBusyVideoPage();
    KeepPageBusy(3000);
    // Closes the window while the read waits; the application keeps running, since main turned
    // quitting on last window close off.
    QTimer::singleShot(200, &m_frame, &QWidget::close);
    CModalScript script;
    QVERIFY(!Run());
    QCOMPARE(script.seen, QStringList());
    QVERIFY(Jobs().empty());
    // Shown again for the tests that follow.
    m_frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_frame));
}

void TestDownloadVideo::enabledExactlyWhileATabIsOpen()
{
    QAction* command = nullptr;
    // Finds the command by its menu text, with its shortcut after the tab.
    for (QAction* menu : m_frame.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions())
            if (item->text() == QLatin1String("&Download Video...\tCtrl+D"))
                command = item;
    }
    QVERIFY(command);
    // The same action is on the toolbar.
    QVERIFY(m_frame.ToolBar()->actions().contains(command));
    QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    QVERIFY(command->isEnabled());
    QList<QPointer<CChildFrame>> tabs;
    // Closes every tab, keeping QPointers to see each one deleted.
    for (CChildFrame* tab : m_frame.Tabs()) {
        tabs << tab;
        tab->close();
    }
    QVERIFY(WaitUntil([&tabs] {
        return std::all_of(tabs.begin(), tabs.end(), [](auto& t) { return t.isNull(); });
    }));
    // No tab: the command is disabled and the title is the program's name alone.
    QVERIFY(!command->isEnabled());
    QCOMPARE(m_frame.windowTitle(), QStringLiteral("Quillmoor"));
    // A new tab enables the command again, and leaves the frame with one tab for later tests.
    m_frame.TabArea()->OpenTab(QStringLiteral("YouTube"));
    QVERIFY(command->isEnabled());
    QCOMPARE(m_frame.windowTitle(), QStringLiteral("Quillmoor - YouTube"));
}

void TestDownloadVideo::rendererDiesWhileWaiting()
{
    ShowBusyVideoPage();
    // Far longer than the page read would wait for an answer on its own.
    KeepPageBusy(120000);
    // The renderer's process, known only once the page has one.
    const qint64 pid = View()->page()->renderProcessPid();
    QVERIFY(pid > 0);
    // Kills the renderer 200 ms into the wait.
    QTimer::singleShot(200, this, [pid] { ::kill(pid_t(pid), SIGKILL); });
    // Confirms the no-video warning with Ok.
    CModalScript script({CModalScript::Press(QMessageBox::Ok)});
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Run());
    // Ended by the renderer's death, not by the read's own 30-second limit.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(script.seen, QStringList{kNoVideo});
}

void TestDownloadVideo::pageOfferingTwoQualities()
{
    // 300000 bytes show as 293.0KB, since 300000 / 1024 is 292.97.
    const QByteArray mp4 = Pattern(300000);
    m_site.Route("/media/large.mp4", CScriptedHttpServer::Ok(mp4));
    // Two sources: a WebM at a relative address that isn't routed, and an MP4 that is, marked 180p
    // and 360p.
    ShowPage("<html><head><title>Harbour / Lights</title></head><body><video preload=none>"
             "<source src='media/small.webm' type='video/webm' label='180p'>"
             "<source src='/media/large.mp4' type='video/mp4' label='360p'></video></body></html>");
    const QString page = View()->url().toString();

    QStringList offered;
    QString chosen;
    QStringList sizes;
    const auto takeTheChosenOne = [&](QWidget* modal) {
        // Without a list the modal is not the choice dialog, and it is rejected.
        auto* list = modal->findChild<QTreeWidget*>();
        if (!list) {
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        // The server tells the size the page does not; one that answers 404 tells nothing.
        // (Waited for apart, so that the dialog is answered however the wait ends.)
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(1)->text(2), QStringLiteral("293.0KB"),
                                      kTimeoutMs);
        }();
        // Reads the quality and container cells and the size of every line.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            offered << item->text(0) + u' ' + item->text(1);
            sizes << item->text(2);
        }
        chosen = list->currentItem()->text(0);
        // Return takes the one chosen already.
        QTest::keyClick(list, Qt::Key_Return);
    };
    QStringList filters;
    QString proposed;
    const auto readTypes = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        filters = dialog->nameFilters();
        proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    };
    // The first step answers the choice dialog itself, so its follow-up does nothing. The second
    // reads the save dialog, then saves.
    CModalScript script(
        {CModalScript::Inspect(takeTheChosenOne, [](QWidget*) {}),
         CModalScript::Inspect(readTypes,
                               CModalScript::SaveAs(QStringLiteral("MPEG-4 Video (*.mp4)"),
                                                    m_dir->filePath(QStringLiteral("clip"))))});
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    // The choice comes before the save dialog.
    QCOMPARE(script.seen, (QStringList{"CMediaChoiceDlg Download Video", kSaveDialog}));
    QCOMPARE(offered, (QStringList{"180p WebM", "360p MP4"}));
    QCOMPARE(chosen, QStringLiteral("360p"));
    QCOMPARE(sizes, (QStringList{"Unknown", "293.0KB"}));
    // The video as it is, in its own container, then the seven conversions.
    QCOMPARE(filters.value(0), QStringLiteral("MPEG-4 Video (*.mp4)"));
    // The own-container type comes first, then the type list without its first entry, Flash Video.
    QCOMPARE(filters.mid(1), DownloadRules::TypeDescriptions().mid(1));
    // Dropping the slash from "Harbour / Lights" leaves two blanks.
    QCOMPARE(proposed, QStringLiteral("Harbour  Lights"));

    const CDownloadParams& params = job->Params();
    QCOMPARE(params.url, m_site.Url(QStringLiteral("/media/large.mp4")));
    QCOMPARE(params.path, m_dir->filePath(QStringLiteral("clip.mp4")));
    // The own-container type saves with format Flv, the format that converts nothing in eachType,
    // and the container gives the extension.
    QCOMPARE(params.format, OutputFormat::Flv);
    QCOMPARE(params.container, QStringLiteral("mp4"));
    // The download sends the tab's cookies and names the page as its referer.
    QVERIFY(params.sendsTabCookies);
    QVERIFY(params.headers.contains("Referer: " + page.toUtf8()));
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QCOMPARE(ReadFile(params.path), mp4);
    // Sent as the tab asks for it, and so was the question of its size.
    const QList<QByteArray> requests = m_site.Requests();
    // Two requests for the MP4: the one that asked for its size and the download, both with the
    // page as referer.
    QVERIFY(std::count_if(requests.begin(), requests.end(), [&](const QByteArray& r) {
                return r.startsWith("GET /media/large.mp4 ") &&
                       r.contains("\r\nReferer: " + page.toUtf8() + "\r\n");
            }) == 2);
    // The download comes last and carries the tab profile's user agent.
    const QByteArray request = m_site.Requests().constLast();
    QVERIFY2(request.startsWith("GET /media/large.mp4 ") &&
                 request.contains("\r\nReferer: " + page.toUtf8() + "\r\n") &&
                 request.contains("\r\nUser-Agent: " +
                                  View()->page()->profile()->httpUserAgent().toUtf8() + "\r\n"),
             request.constData());
}

void TestDownloadVideo::conversionOfAWebmSource()
{
    m_site.Route("/media/clip.webm", CScriptedHttpServer::Ok(m_webm));
    ShowPage("<html><head><title>Clip</title></head><body>"
             "<video src='/media/clip.webm' preload=none></video></body></html>");
    // One medium: no choice to make.
    CModalScript script({CModalScript::SaveAs(kMp3, m_dir->filePath(QStringLiteral("clip")))});
    // One medium, so the choice dialog never appears.
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    QCOMPARE(script.seen, QStringList{kSaveDialog});
    const QString target = m_dir->filePath(QStringLiteral("clip.mp3"));
    QCOMPARE(job->Params().path, target);
    // The download goes beside the target under the source's own extension.
    QCOMPARE(job->Params().TransferPath(), target + ".webm");
    // Only the MP3 is left; the downloaded WebM is gone.
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QVERIFY(ProbeDuration(target) > 1.5);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"clip.mp3"});
}

void TestDownloadVideo::membersOnlyVideoAfterLoggingIn()
{
    const QByteArray video = Pattern(200000, 'M');
    // Refused unless the request carries the member cookie.
    CScriptedHttpServer::Reply members = CScriptedHttpServer::Ok(video);
    members.requireHeader = "Cookie: member=yes";
    m_site.Route("/members.mp4", members);
    // The cookie is HttpOnly, so only the browser profile sees it, not the page's scripts.
    m_site.Route("/login", CScriptedHttpServer::WithHeader(
                               CScriptedHttpServer::Html("<p>welcome</p>"),
                               "Set-Cookie: member=yes; Path=/; HttpOnly; SameSite=Lax"));
    ShowPage("<html><head><title>Night Ferry</title></head><body>"
             "<video src='/members.mp4' preload=none></video></body></html>");

    // Not logged in yet: the server refuses, and the row says so.
    CModalScript first({CModalScript::SaveAs(QStringLiteral("MPEG-4 Video (*.mp4)"),
                                             m_dir->filePath(QStringLiteral("ferry")))});
    CDownloadThread* job = Run();
    QVERIFY(job);
    // Without the cookie the server refuses, and the job ends failed.
    QCOMPARE(Finish(job), QStringLiteral("Failed"));
    const int row = Rows()->FindJobRow(job);

    // The login page sets the cookie in the tab's profile.
    View()->NavigateTo(m_site.Url(QStringLiteral("/login")));
    const QUrl media(m_site.Url(QStringLiteral("/members.mp4")));
    // Waits until the shared cookie store has lines for the media's address.
    QTRY_VERIFY_WITH_TIMEOUT(!CExHtmlView::SharedCookies()->LinesFor(media).isEmpty(), kTimeoutMs);

    // Retry asks the profile again, and the download now gets its cookie.
    m_frame.Downloads()->Restart({row});
    CDownloadThread* again = Rows()->JobOf(row);
    QVERIFY(again && again != job);
    QCOMPARE(Finish(again), QStringLiteral("Completed"));
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("ferry.mp4"))), video);
    // The retry's request is the last one, and it carries the cookie.
    const QByteArray request = m_site.Requests().constLast();
    QVERIFY2(request.contains("\r\nCookie: member=yes\r\n"), request.constData());
}

void TestDownloadVideo::streamThePageFetched()
{
    // A player that builds its picture from a playlist and names no file.
    ShowPage("<html><head><title>Live Harbour</title></head><body><p>player</p>"
             "<script>fetch('/stream/v.m3u8');</script></body></html>");
    const QString target = m_dir->filePath(QStringLiteral("harbour"));
    // The player fetches a playlist and names no file, so only the fetched-resources record can
    // point to it.
    CModalScript script({CModalScript::SaveAs(QStringLiteral("MPEG-4 Video (*.mp4)"), target)});
    // The record fills as the page's script runs.
    QTRY_VERIFY(!View()->FetchedResources().isEmpty());
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    QCOMPARE(script.seen, QStringList{kSaveDialog});
    // The job is a stream job, and its address is the playlist the page fetched.
    QCOMPARE(job->Params().kind, CDownloadParams::SourceKind::Stream);
    QCOMPARE(job->Params().url, m_site.Url(QStringLiteral("/stream/v.m3u8")));
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    // Three seconds of stream, within half a second.
    QVERIFY(qAbs(ProbeDuration(target + ".mp4") - 3.0) < 0.5);
    // Only the MP4 is left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"harbour.mp4"});
}

void TestDownloadVideo::streamQualitiesToChooseFrom()
{
    ShowPage("<html><head><title>Two Qualities</title></head><body><p>player</p>"
             "<script>fetch('/stream/master.m3u8');</script></body></html>");
    QStringList offered;
    QString chosen;
    const auto takeTheChosenOne = [&](QWidget* modal) {
        auto* list = modal->findChild<QTreeWidget*>();
        if (!list) {
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        // The first cell is the resolution, the second the kind.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            offered << list->topLevelItem(i)->text(0) + u' ' + list->topLevelItem(i)->text(1);
        chosen = list->currentItem()->text(0);
        QTest::keyClick(list, Qt::Key_Return);
    };
    const QString target = m_dir->filePath(QStringLiteral("two"));
    CModalScript script({CModalScript::Inspect(takeTheChosenOne, [](QWidget*) {}),
                         CModalScript::SaveAs(QStringLiteral("MPEG-4 Video (*.mp4)"), target)});
    QTRY_VERIFY(!View()->FetchedResources().isEmpty());
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    // The playlist's qualities, each its own line, the larger chosen.
    offered.sort();
    QCOMPARE(offered, (QStringList{"160\u00d7120 HLS stream", "80\u00d760 HLS stream"}));
    QCOMPARE(chosen, QStringLiteral("160\u00d7120"));
    QCOMPARE(job->Params().kind, CDownloadParams::SourceKind::Stream);
    QCOMPARE(job->Params().url, m_site.Url(QStringLiteral("/stream/master.m3u8")));
    // The address stays the master playlist, and the choice is kept apart in the selection.
    QVERIFY(!job->Params().selection.isEmpty());
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QVERIFY(qAbs(ProbeDuration(target + ".mp4") - 3.0) < 0.5);
}

void TestDownloadVideo::streamConverted()
{
    ShowPage("<html><head><title>Live</title></head><body><p>player</p>"
             "<script>fetch('/stream/v.m3u8');</script></body></html>");
    const QString target = m_dir->filePath(QStringLiteral("live"));
    // MP3 of "live": the target is live.mp3.
    CModalScript script({CModalScript::SaveAs(kMp3, target)});
    QTRY_VERIFY(!View()->FetchedResources().isEmpty());
    CDownloadThread* job = Run();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    // The stream is put together beside the target under its own extension, then converted.
    QCOMPARE(job->Params().TransferPath(), target + ".mp3.mp4");
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QVERIFY(qAbs(ProbeDuration(target + ".mp3") - 3.0) < 0.5);
    // Only the MP3 is left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"live.mp3"});
}

void TestDownloadVideo::playerOnlyTheExtractorReads()
{
    // A player set up by a script, from a file the page never fetches.
    const QByteArray video = Pattern(4000, 'C');
    m_site.Route("/media/boats.mp4", CScriptedHttpServer::Ok(video));
    // The setup call runs only when a player library is present, and this page never loads one.
    // The file is named only in the script's text.
    ShowPage("<!DOCTYPE html><html><head><title>Canal page</title></head><body><div id='p'></div>"
             "<script>if (window.jwplayer) jwplayer('p').setup({\"file\": \"/media/boats.mp4\", "
             "\"title\": \"Canal Boats\"});</script></body></html>");
    QString proposed;
    bool lookedFor = false;
    // The wait is shown, titled as the command, and goes when the answer is in.
    QTimer seen;
    connect(&seen, &QTimer::timeout, this, [&lookedFor] {
        for (QWidget* window : QApplication::topLevelWidgets())
            lookedFor |= window->isVisible() && window->inherits("QProgressDialog") &&
                         window->windowTitle() == QStringLiteral("Download Video");
    });
    seen.start(20);
    CModalScript script({CModalScript::Inspect(
        [&proposed](QWidget* modal) {
            proposed =
                QFileInfo(qobject_cast<QFileDialog*>(modal)->selectedFiles().value(0)).fileName();
        },
        CModalScript::SaveAs(QStringLiteral("MPEG-4 Video (*.mp4)"),
                             m_dir->filePath(QStringLiteral("boats"))))});
    CDownloadThread* job = Run();
    seen.stop();
    QVERIFY2(job, qPrintable(script.seen.join(u'\n')));
    QVERIFY(lookedFor);
    // The proposed name comes from the player's title field, not from the page's title.
    QCOMPARE(proposed, QStringLiteral("Canal Boats"));
    QCOMPARE(job->Params().url, m_site.Url(QStringLiteral("/media/boats.mp4")));
    QCOMPARE(Finish(job), QStringLiteral("Completed"));
    // The file named in the player's setup is downloaded byte for byte.
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("boats.mp4"))), video);
    const auto busy = QApplication::topLevelWidgets();
    // The progress dialog is gone once the command has returned.
    QVERIFY(std::none_of(busy.begin(), busy.end(), [](QWidget* w) {
        return w->isVisible() && w->inherits("QProgressDialog");
    }));
}

void TestDownloadVideo::withoutTheExtractor_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("found");
    // The extractor is given as a script's text; empty means none is installed.
    QTest::addColumn<QString>("extractor"); // a script; empty: none installed
    QTest::addColumn<QString>("hinted");

    // The page's own media are found without an extractor, so the save dialog appears.
    QTest::newRow("the page's own media are still found")
        << QByteArray(
               "<html><body><video src='/media/large.mp4' preload=none></video></body></html>")
        << true << QString() << QString();
    // A page only an extractor could read: the warning's details say how to install one.
    QTest::newRow("a page only the extractor could read says how to get it")
        << QByteArray("<html><body><script>jwplayer('p').setup({file: '/x.mp4'});</script>"
                      "</body></html>")
        << false << QString() << "apt install yt-dlp";
    // An extractor that prints an error and exits with 1; its message after "ERROR: " must reach
    // the warning's details.
    QTest::newRow("what the extractor said of a page it could not read is told")
        << QByteArray("<html><body><p>nothing</p></body></html>") << false
        << "#!/bin/sh\necho 'ERROR: Unsupported URL: the page' >&2\nexit 1\n"
        << "Unsupported URL: the page";
}

void TestDownloadVideo::withoutTheExtractor()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, found);
    QFETCH(QString, extractor);
    QFETCH(QString, hinted);
    m_site.Route("/media/large.mp4", CScriptedHttpServer::Ok(Pattern(1000)));
    ShowPage(page);
    CQuillmoorView* view = View();
    CDownloadVideoCommand command(*view, *m_frame.Downloads(), *view);
    // An extractor source with default cookies and busy state.
    auto source =
        std::make_unique<CExtractorSource>(CExtractorSource::Cookies(), CExtractorSource::Busy());
    // A program name that is not installed, so no extractor runs unless the row supplies one.
    source->SetExtractor(QStringLiteral("quillmoor-no-such-extractor"));
    if (!extractor.isEmpty()) {
        const QString program = m_dir->filePath(QStringLiteral("extractor"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(extractor.toUtf8());
        file.close();
        // Readable and runnable by its owner, so it can run.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        source->SetExtractor(program);
    }
    // Sources in order: site markers, the page's media, then the extractor.
    std::vector<std::unique_ptr<CVideoSource>> sources;
    sources.push_back(std::make_unique<CSiteMarkersSource>());
    sources.push_back(std::make_unique<CPageMediaSource>());
    sources.push_back(std::move(source));
    command.SetSources(std::move(sources));
    QString hint;
    CModalScript script({CModalScript::Inspect(
        [&hint](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                hint = box->informativeText();
        },
        found ? CModalScript::Reject() : CModalScript::Press(QMessageBox::Ok))});
    QVERIFY(!command.Run());
    if (found) {
        QCOMPARE(script.seen, QStringList{kSaveDialog});
    } else {
        QCOMPARE(script.seen, QStringList{kNoVideo});
        QVERIFY2(hint.contains(hinted), qPrintable(hint));
    }
}

void TestDownloadVideo::viewStartsIntoTheSessionItIsGiven_data()
{
    QTest::addColumn<bool>("given");

    QTest::newRow("its own session, not the window's") << true;
    QTest::newRow("none: the command does nothing") << false;
}

void TestDownloadVideo::viewStartsIntoTheSessionItIsGiven()
{
    QFETCH(bool, given);

    // A tab's view of its own, beside the frame whose session it must not look for.
    CDownloadJobs session;
    // A view standing alone, outside the frame.
    CQuillmoorView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (given)
        view.SetDownloads(&session);
    ShowPage(VideoPage("own-view", "tok", "Own"), &view);
    const int frameRows = Rows()->rowCount();

    CModalScript script({CModalScript::SaveAs(kFlash, m_dir->filePath(QStringLiteral("clip")))});
    // Without a session the command does nothing: no dialog, no row.
    view.OnDownloadVideo();
    QCOMPARE(script.seen, given ? QStringList{kSaveDialog} : QStringList());
    // The frame's session gets neither a row nor a job.
    QVERIFY(Jobs().empty());
    QCOMPARE(Rows()->rowCount(), frameRows);
    QCOMPARE(session.Rows()->rowCount(), given ? 1 : 0);
    if (!given)
        return;
    // The job is found in the view's own session, in its first row.
    CDownloadThread* job = session.Rows()->JobOf(0);
    QVERIFY(job);
    QCOMPARE(job->Params().path, m_dir->filePath(QStringLiteral("clip.flv")));
    QVERIFY(WaitUntil([job] { return job->HasEnded(); }));
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("clip.flv"))), m_flv);
}

int main(int argc, char** argv)
{
    // Set before the application is built, as Qt WebEngine requires.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A home, settings and cache of the test's own, so nothing is remembered from elsewhere.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    // The Videos folder the save dialog opens in when no folder has been saved yet.
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    CScriptedHttpServer site;
    site.Route("/", CScriptedHttpServer::Html("<html><body>home</body></html>"));
    // Both host variables point at the scripted server, so every site address reaches it.
    qputenv("QUILLMOOR_SITE_HOST", site.HostAndPort().toLatin1());
    qputenv("QUILLMOOR_MAKER_HOST", site.HostAndPort().toLatin1());
    // Cleared, so no value from the calling environment reaches the converter dialog.
    qunsetenv(CFfmpegDowloadDlg::kChecksumVariable);

    QApplication app(argc, argv);
    // These names decide where QSettings writes, under the test's own config folder.
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    // Closing the window in a test must not end the test's own event loops.
    app.setQuitOnLastWindowClosed(false);
    int result = 0;
    {
        // Made after the application and destroyed before it.
        CMainFrame frame;
        // One tab to start with, as init requires.
        frame.TabArea()->OpenTab(QStringLiteral("YouTube"));
        TestDownloadVideo test(frame, site, home.path());
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_downloadvideo.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    // Read by AddressSanitizer at start-up; only the check for a delete through a base type of
    // another size is turned off.
    return "new_delete_type_mismatch=0";
}
