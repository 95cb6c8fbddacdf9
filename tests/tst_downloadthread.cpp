/*
 * Runs download jobs against a scripted local server and checks the three things a job leaves
 * behind: the file on disk, the cells of its row, and its Succeeded and ErrorText answers. In init
 * each test gets a fresh temporary folder, server and row model. Start hands a job to StartJob
 * with that model and keeps it in m_jobs. Each test then polls HasEnded before it reads anything.
 * reportsInOrder instead puts a CRecordingRows in the job's output window, to see each report in
 * turn. FileSizeLimit and ResidentBytes serve the disk-full and memory tests, and cleanup ends the
 * jobs before it drops anything they report into or write to.
 */
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"
#include "tests/support/jobfixture.h"
#include "tests/support/recordingrows.h"
#include "tests/support/scriptedhttpserver.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <limits>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

using Model = CDownloadListModel;
using Reply = CScriptedHttpServer::Reply;

namespace {

// Upper bound for each wait on a job to end or reach a state. A job that misses it fails its test
// rather than hanging the run.
constexpr int kJobTimeoutMs = 20000;
// The stall limit the stall tests give their jobs in place of the 60000 ms default, so a silent
// server fails in about a second. Half of it is the gap between pieces in the case that must still
// complete.
constexpr int kShortStallMs = 1000;

// Caps the size of the files this process writes while it lives (none when negative), so that a
// write fails partway as on a disk that fills up; the write then fails with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit final {
public:
    // With a negative size nothing is touched and m_old stays empty, so the destructor restores
    // nothing. Otherwise the current limit and SIGXFSZ handler are saved, and only the soft limit
    // is lowered; the hard limit is kept as it was.
    explicit FileSizeLimit(qint64 bytes)
    {
        if (bytes < 0)
            return;
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        m_old = old;
        // The signal is ignored before the cap is lowered, so no write can cross the new limit
        // while the signal's default action is still in place.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = old;
        // With 40000, any write that would carry a file past 40000 bytes is cut short there, and
        // the writes after it fail.
        capped.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    // Undoes the constructor in reverse order: the limit is lifted before the old handler comes
    // back, so no write can raise the signal in between.
    ~FileSizeLimit()
    {
        if (!m_old)
            return;
        setrlimit(RLIMIT_FSIZE, &*m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the saved limit and handler a second time when it is destroyed.
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    // Set only when the constructor applied a cap; the destructor uses its presence as the sign
    // that there is something to restore.
    std::optional<rlimit> m_old;
    void (*m_oldHandler)(int) = SIG_DFL;
};

// The process's resident memory in bytes.
qint64 ResidentBytes()
{
    // The second field of this file is the number of resident pages. Multiplied by the page size
    // it gives bytes: 250 pages of 4096 bytes are 1024000.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // A missing field gives an empty value, which counts as 0. Only a file that cannot be opened
    // gives -1.
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// A job's HTTP transfer against scripted servers and Python's: what reaches the file, what its
// row shows and in which order it reports, failures with their reasons, stalls and cancels.
// Jobs report into the row model alone; the session that owns them has tests of its own.
class TestDownloadThread final : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, so no route, row or file carries over from one test to the
    // next.
    void init();
    void cleanup();
    void transfer_data();
    void transfer();
    void reportsInOrder_data();
    void reportsInOrder();
    void connectionRefusedFails();
    void unwritableTargetFails_data();
    void unwritableTargetFails();
    void requestIsTheAddressUnchanged();
    void requestCarriesTheDownloadsHeaders();
    void stalledServerFails_data();
    void stalledServerFails();
    void streamWithoutEndRunsInBoundedMemory();
    void cancelMidTransferKeepsThePartialFile();
    void cancelWhileTheServerIsSilent_data();
    void cancelWhileTheServerIsSilent();
    void twoJobsAtOnce();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void transferFromPythonHttpServer();

private:
    CDownloadThread* Start(const QString& url, const QString& path);
    CDownloadThread* Start(std::unique_ptr<CDownloadThread> job);
    QStringList Cells(const CDownloadThread* job) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CScriptedHttpServer> m_server;
    std::unique_ptr<Model> m_rows;
    std::vector<std::unique_ptr<CDownloadThread>> m_jobs;
};

void TestDownloadThread::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<CScriptedHttpServer>();
    m_rows = std::make_unique<Model>();
}

// The order matters: jobs report into m_rows and write under m_dir, so both outlive every job.
void TestDownloadThread::cleanup()
{
    // Stopped and waited for before their rows go.
    m_jobs.clear();
    // The model goes only after m_jobs is empty. The server and the folder go after it, so no job
    // still running can talk to a closed server or write into a removed folder.
    m_rows.reset();
    m_server.reset();
    m_dir.reset();
}

// The job is started before it is stored. The returned pointer stays valid until cleanup, because
// m_jobs owns the job through a unique_ptr and growing the vector does not move the job itself.
CDownloadThread* TestDownloadThread::Start(std::unique_ptr<CDownloadThread> job)
{
    StartJob(*m_rows, *job);
    m_jobs.push_back(std::move(job));
    return m_jobs.back().get();
}

// Shorthand for a job built by MakeJob from an address and a target path, with nothing else set.
CDownloadThread* TestDownloadThread::Start(const QString& url, const QString& path)
{
    return Start(MakeJob(url, path));
}

// The row's texts in column order: Status, Progress, Size, Downloaded, Speed. Tests compare them
// whole, so a blank cell matters as much as a filled one.
QStringList TestDownloadThread::Cells(const CDownloadThread* job) const
{
    return JobCells(*m_rows, job);
}

void TestDownloadThread::transfer_data()
{
    // Each row pairs a scripted reply with the cells the ended job's row must show and the bytes
    // the target file must hold.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QStringList>("cells"); // Status, Progress, Size, Downloaded, Speed
    QTest::addColumn<QByteArray>("file");   // null: no file may exist

    // 5000 bytes show as 4.9KB, since 5000 / 1024 is 4.88. Speed is blank once a job has ended.
    const QByteArray body = Pattern(5000);
    QTest::newRow("body with a length")
        << Reply(CScriptedHttpServer::Ok(body))
        << QStringList{"Completed", "100%", "4.9KB", "4.9KB", ""} << body;
    // An empty body that is declared as such completes. Size and Downloaded stay blank, and the
    // file exists with no bytes.
    QTest::newRow("Content-Length 0: empty file, nothing to show but completion")
        << Reply(CScriptedHttpServer::Ok(QByteArray("")))
        << QStringList{"Completed", "100%", "", "", ""} << QByteArray("");
    // A body whose length is not declared fails, and no file is made.
    QTest::newRow("no Content-Length: no file")
        << Reply(CScriptedHttpServer::WithoutLength(body)) << QStringList{"Failed", "", "", "", ""}
        << QByteArray();
    // A reply that carries only part of the body from byte 16, to a request that asked for all of
    // it, fails with no file.
    QTest::newRow("a part of the body when the whole was asked for: no file")
        << Reply(CScriptedHttpServer::Partial(body, 16)) << QStringList{"Failed", "", "", "", ""}
        << QByteArray();
    // Each of these statuses comes with an empty body. Every one must fail and leave no file, the
    // redirect status included.
    for (const auto& [code, reason] :
         {std::pair{204, "No Content"}, std::pair{205, "Reset Content"},
          std::pair{304, "Not Modified"}, std::pair{302, "Found"}}) {
        // The row name carries the status code, so a failure names which code it was.
        QTest::addRow("%d: an answer without content is no file", code)
            << Reply(CScriptedHttpServer::Status(code, reason, ""))
            << QStringList{"Failed", "", "", "", ""} << QByteArray();
    }
    // A login form, an error page or a player where the video should be is no video.
    QTest::newRow("a web page with 200: no file")
        << Reply(CScriptedHttpServer::Html("<html><form>Sign in</form></html>"))
        << QStringList{"Failed", "", "", "", ""} << QByteArray();
    // A body under an error status is never written to the target.
    QTest::newRow("404 with a body: no file")
        << Reply(CScriptedHttpServer::Status(404, "Not Found", "<html>gone</html>"))
        << QStringList{"Failed", "", "", "", ""} << QByteArray();
    // The server closes after 1500 bytes of 5000. The file keeps exactly those bytes, and the row
    // shows 30% and 1.5KB (1500 / 1024 is 1.46).
    Reply cut = CScriptedHttpServer::Ok(body);
    cut.cutAfter = 1500;
    QTest::newRow("cut short: partial file stays")
        << cut << QStringList{"Failed", "30%", "4.9KB", "1.5KB", ""} << body.left(1500);
    // 700 bytes every 5 ms: seven pieces of 700 and a last one of 100, none of them lined up with
    // the job's own piece size.
    Reply drip = CScriptedHttpServer::Ok(body);
    drip.dripBytes = 700;
    drip.dripDelayMs = 5;
    QTest::newRow("slow drip in odd pieces")
        << drip << QStringList{"Completed", "100%", "4.9KB", "4.9KB", ""} << body;
}

void TestDownloadThread::transfer()
{
    QFETCH(Reply, reply);
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, file);

    // The final address, with a query, which the redirect below points to.
    m_server->Route("/get_video", reply);
    // Through a redirect, as the site may send one; the final response is what counts.
    m_server->Route("/watch", CScriptedHttpServer::Redirect(
                                  m_server->Url("/get_video?video_id=v&t=x").toLatin1()));
    // The same target name in every row; the fixture's folder is fresh for each row.
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadThread* job = Start(m_server->Url("/watch"), path);

    // Everything below is read only once the job has ended, so no report can still change a cell.
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    QCOMPARE(Cells(job), cells);
    // Success must agree with the Status cell, so a row can't read Completed for a failed job.
    QCOMPARE(job->Succeeded(), cells.constFirst() == "Completed");
    // The data column tells existence apart from content. QByteArray("") is empty but not null, so
    // the empty-body row requires an empty file to exist, while a null value requires that there
    // is no file at all.
    QCOMPARE(QFile::exists(path), !file.isNull());
    if (!file.isNull())
        QCOMPARE(ReadWholeFile(path), file);
}

void TestDownloadThread::reportsInOrder_data()
{
    // Each row gives a reply, whether to cancel, the kinds of report expected in order, and how
    // many progress reports follow the first.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("cancel");       // cancelled once the first piece is reported
    QTest::addColumn<QStringList>("kinds"); // the reports, each run of a kind once
    // A run of reports of one kind counts once in kinds, so {"progress", "completed"} means any
    // number of progress reports and then one completed.
    QTest::addColumn<int>("pieces");        // progress reports after the first; -1: not counted

    // 5000 bytes are ten pieces of 512 bytes and one of 392.
    QTest::newRow("whole body: a report as the file is made, one a piece, then completed")
        << Reply(CScriptedHttpServer::Ok(Pattern(5000))) << false
        << QStringList{"progress", "completed"} << 10;
    // Network reads of 700 bytes must still be reported in pieces of at most 512. How many pieces
    // there are depends on how reads split, so they aren't counted.
    Reply drip = CScriptedHttpServer::Ok(Pattern(5000));
    drip.dripBytes = 700;
    drip.dripDelayMs = 5;
    QTest::newRow("odd network reads: no piece over 512 bytes")
        << drip << false << QStringList{"progress", "completed"} << -1;
    // 1024 bytes arrive before the cut: two pieces of 512, then the failure.
    Reply cut = CScriptedHttpServer::Ok(Pattern(5000));
    cut.cutAfter = 1024;
    QTest::newRow("cut short: failed after the pieces that came")
        << cut << false << QStringList{"progress", "failed"} << 2;
    // A server error gives a failure report alone, with no progress report before it, since no
    // file is made.
    QTest::newRow("refused: failed, nothing else")
        << Reply(CScriptedHttpServer::Status(500, "Server Error", "oops")) << false
        << QStringList{"failed"} << -1;
    // 1 MiB sent 4096 bytes every 10 ms takes about 2.5 s in all, so the cancel lands while the
    // transfer is still under way.
    Reply slow = CScriptedHttpServer::Ok(Pattern(1 << 20));
    slow.dripBytes = 4096;
    slow.dripDelayMs = 10;
    QTest::newRow("cancelled: the row is removed, nothing after")
        << slow << true << QStringList{"progress", "removed"} << -1;
}

// Checks the reports themselves rather than the cells, through a CRecordingRows set as the job's
// output window in place of the row model.
void TestDownloadThread::reportsInOrder()
{
    QFETCH(Reply, reply);
    QFETCH(bool, cancel);
    QFETCH(QStringList, kinds);
    QFETCH(int, pieces);

    m_server->Route("/get_video", reply);
    // rows and job are locals, so the job has to have finished before the function returns; the
    // wait below makes sure it has.
    CRecordingRows rows;
    CDownloadThread job(MakeParams(m_server->Url("/get_video"), m_dir->filePath("clip.flv")));
    job.m_pOutputWnd = &rows;
    job.start();
    if (cancel) {
        // More than one report means at least one piece has been reported after the opening
        // report, so the cancel comes mid-transfer.
        QTRY_VERIFY_WITH_TIMEOUT(rows.Reports().size() > 1, kJobTimeoutMs);
        job.Cancel();
    }
    // The wait joins the job's thread. Only after it are the reports complete and the job safe to
    // destroy at the end of scope.
    QVERIFY(job.wait(kJobTimeoutMs));

    // A report's text is its kind, the total and the bytes received, split by spaces; the third
    // field is the received count.
    const QStringList reports = rows.Reports();
    QCOMPARE(rows.Kinds(), kinds);
    if (kinds.constFirst() == "progress") {
        // The first report comes before any byte, with no time passed.
        const QString total =
            QString::number(reply.bodySize < 0 ? reply.body.size() : reply.bodySize);
        QCOMPARE(reports.constFirst(), "progress " + total + " 0");
        QCOMPARE(rows.ElapsedTimes().constFirst(), 0u);
    }
    // Every later report counts one more piece of at most 512 bytes, and time only goes on.
    const QList<quint32> times = rows.ElapsedTimes();
    // From the second report on, each one, the closing one included, must add between 1 and 512
    // bytes to the last count, and its elapsed time may not go back.
    qint64 last = 0;
    for (int i = 1; i < times.size(); ++i) {
        const qint64 received = reports[i].section(u' ', 2, 2).toLongLong();
        QVERIFY2(received > last && received - last <= 512, qPrintable(reports[i]));
        QVERIFY(times[i] >= times[i - 1]);
        last = received;
    }
    // pieces is measured against the timed reports after the first. Rows with -1 leave the count
    // open.
    if (pieces >= 0)
        QCOMPARE(times.size() - 1, pieces);
}

void TestDownloadThread::connectionRefusedFails()
{
    // The temporary server is built and destroyed within this one expression, so its port was free
    // a moment ago and nothing listens on it now.
    const quint16 closedPort = CScriptedHttpServer().Port();
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    const QPointer<CDownloadThread> job =
        Start(QStringLiteral("http://127.0.0.1:%1/get_video").arg(closedPort), path);
    // The job is held through a QPointer only so it can be read; m_jobs still owns it.
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    QCOMPARE(Cells(job).constFirst(), QStringLiteral("Failed"));
    QVERIFY(!job->Succeeded());
    // The failure's text must name the port it could not reach.
    QVERIFY(job->ErrorText().contains(QString::number(closedPort)));
    QVERIFY(!QFile::exists(path));
}

void TestDownloadThread::unwritableTargetFails_data()
{
    // Each row gives a target path, the reason the error text must contain, a file size cap for
    // the process, and how many bytes must be left in the file.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");       // what the failure's text must tell
    QTest::addColumn<qint64>("fileSizeLimit"); // -1: none
    QTest::addColumn<qint64>("kept");          // bytes left in the file; -1: not looked at

    QTest::newRow("folder does not exist") << QStringLiteral("missing/clip.flv")
                                           << qt_error_string(ENOENT) << qint64(-1) << qint64(-1);
    // filePath(".") is the test's folder itself, so the target is a folder.
    QTest::newRow("the target is a folder")
        << QStringLiteral(".") << qt_error_string(EISDIR) << qint64(-1) << qint64(-1);
    // A device takes no video: not even opened for writing.
    QTest::newRow("a device") << QStringLiteral("/dev/full")
                              << QStringLiteral("is not a regular file") << qint64(-1)
                              << qint64(-1);
    // The first write is cut short without a reason; only the next one tells it. The row then
    // shows what reached the file, not what was counted before the write.
    QTest::newRow("no room left partway through a write")
        << QStringLiteral("clip.flv") << qt_error_string(EFBIG) << qint64(40000) << qint64(40000);
    // The file is made beforehand and left with its 0 bytes, since it can't be opened for writing;
    // kept 0 checks that it was not emptied or written.
    QTest::newRow("permission denied")
        << QStringLiteral("locked.flv") << qt_error_string(EACCES) << qint64(-1) << qint64(0);
}

void TestDownloadThread::unwritableTargetFails()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(qint64, kept);
    // Absolute paths name a device of the system, and not every system has one.
    if (path.startsWith(u'/') && !QFile::exists(path))
        QSKIP("no such device here");
    // Relative targets go under the test's folder; absolute ones are used as they stand.
    const QString target = path.startsWith(u'/') ? path : m_dir->filePath(path);
    // The locked target is made empty and readable by its owner only. Root ignores file
    // permissions, so for root the case can't fail and is skipped.
    if (reason == qt_error_string(EACCES)) {
        if (geteuid() == 0)
            QSKIP("root may write any file");
        QFile locked(target);
        QVERIFY(locked.open(QIODevice::WriteOnly));
        QVERIFY(locked.setPermissions(QFileDevice::ReadOwner));
    }
    m_server->Route("/get_video", CScriptedHttpServer::Ok(Pattern(100000)));
    // Declared before the job starts and kept until the function returns, so the cap covers the
    // whole transfer and is lifted for the tests after it.
    const FileSizeLimit limit(fileSizeLimit);
    CDownloadThread* job = Start(m_server->Url("/get_video"), target);
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    QCOMPARE(Cells(job).constFirst(), QStringLiteral("Failed"));
    QVERIFY(!job->Succeeded());
    QVERIFY2(job->ErrorText().contains(reason), qPrintable(job->ErrorText()));
    // And the file it is about.
    QVERIFY2(job->ErrorText().contains(target), qPrintable(job->ErrorText()));
    // The file must hold exactly the first kept bytes of the body, so nothing was written twice or
    // out of order.
    if (kept >= 0)
        QCOMPARE(ReadWholeFile(target), Pattern(100000).left(kept));
    // With 40000 bytes kept, the Downloaded cell must read SizeText(40000) and the saved
    // parameters must record 40000 received. A later run continues from those 40000 bytes.
    if (kept > 0) {
        QCOMPARE(Cells(job).value(3), Model::SizeText(quint64(kept)));
        QCOMPARE(job->Params().kept.received, quint64(kept));
    }
}

void TestDownloadThread::requestIsTheAddressUnchanged()
{
    // A short body is enough; only the request matters here.
    m_server->Route("/get_video", CScriptedHttpServer::Ok("flv"));
    // The query holds an escaped blank, a plus, a slash and equals signs. Each must reach the
    // server byte for byte, neither decoded nor escaped again.
    const QPointer<CDownloadThread> job =
        Start(m_server->Url("/get_video?video_id=a%20b&t=T+1/="), m_dir->filePath("clip.flv"));
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    const QList<QByteArray> requests = m_server->Requests();
    // Exactly one request: the job does not probe first or retry.
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests[0].startsWith("GET /get_video?video_id=a%20b&t=T+1/= HTTP/1.1\r\n"),
             requests[0].constData());
    // The job sends the program's fixed User-Agent line, not a library default.
    QVERIFY2(requests[0].contains("\r\nUser-Agent: Quillmoor\r\n"), requests[0].constData());
}

void TestDownloadThread::requestCarriesTheDownloadsHeaders()
{
    const QByteArray body = Pattern(3000);
    // The first reply carries an ETag and is cut after 1000 of 3000 bytes, so the first run ends
    // failed with 1000 bytes kept.
    Reply cut = CScriptedHttpServer::WithHeader(CScriptedHttpServer::Ok(body), "ETag: \"v\"");
    cut.cutAfter = 1000;
    // RouteInTurn serves the replies in order: the cut one to the first request, then the part
    // from byte 1000 on, with the same ETag.
    m_server->RouteInTurn("/get_video",
                          {cut, CScriptedHttpServer::WithHeader(
                                    CScriptedHttpServer::Partial(body, 1000), "ETag: \"v\"")});
    CDownloadParams params = MakeParams(m_server->Url("/get_video"), m_dir->filePath("clip.flv"));
    // Extra request lines, in this order, which both runs must send next to each other.
    params.headers = {"Referer: http://127.0.0.1/watch?v=1", "X-Test: one"};
    CDownloadThread* first = Start(std::make_unique<CDownloadThread>(params));
    QTRY_VERIFY_WITH_TIMEOUT(first->HasEnded(), kJobTimeoutMs);
    // Continued from what the first run left, with the same lines besides the range.
    CDownloadThread* second = Start(std::make_unique<CDownloadThread>(first->Params()));
    QTRY_VERIFY_WITH_TIMEOUT(second->HasEnded(), kJobTimeoutMs);
    // 1000 bytes from the first run plus 2000 from the second give back the whole body.
    QCOMPARE(ReadWholeFile(params.path), body);
    const QList<QByteArray> requests = m_server->Requests();
    QCOMPARE(requests.size(), 2);
    for (const QByteArray& request : requests) {
        QVERIFY2(request.contains("\r\nReferer: http://127.0.0.1/watch?v=1\r\nX-Test: one\r\n"),
                 request.constData());
    }
    // Only the continuation carries a range, and it starts at the first byte not yet on disk.
    QVERIFY(requests[1].contains("\r\nRange: bytes=1000-\r\n"));
}

void TestDownloadThread::stalledServerFails_data()
{
    // Each row gives a reply that goes quiet at some point, the cells the ended row must show, and
    // the file that must be left.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QStringList>("cells"); // Status, Progress, Size, Downloaded, Speed
    QTest::addColumn<QByteArray>("file");   // null: no file may exist

    const QByteArray body = Pattern(5000);
    Reply silent = CScriptedHttpServer::Ok(body);
    // The header block is held back far beyond the shortened limit, so the job fails before any
    // file exists.
    silent.headDelayMs = 60000;
    QTest::newRow("accepts, then sends nothing: no file")
        << silent << QStringList{"Failed", "", "", "", ""} << QByteArray();
    Reply afterHead = CScriptedHttpServer::Ok(body);
    // The header block arrives, so an empty file is made and the row shows the size, then nothing
    // more comes.
    afterHead.silenceMs = 60000;
    QTest::newRow("sends the header block, then nothing: an empty file")
        << afterHead << QStringList{"Failed", "0%", "4.9KB", "0KB", ""} << QByteArray("");
    Reply partway = CScriptedHttpServer::Ok(body);
    // The server goes quiet after 1500 bytes: 30% and 1.5KB, as in the cut case, but ended by the
    // stall limit rather than by a closed connection.
    partway.stallAfter = 1500;
    QTest::newRow("stops partway: the partial file stays")
        << partway << QStringList{"Failed", "30%", "4.9KB", "1.5KB", ""} << body.left(1500);
    // Longer in all than the limit, but never silent for as long.
    Reply slow = CScriptedHttpServer::Ok(body);
    // 1000 bytes every 500 ms: five pieces over about 2.5 s, which is more than the 1000 ms limit
    // in all, but no gap reaches it.
    slow.dripBytes = 1000;
    slow.dripDelayMs = kShortStallMs / 2;
    QTest::newRow("slow but never silent for the limit: completed")
        << slow << QStringList{"Completed", "100%", "4.9KB", "4.9KB", ""} << body;
}

void TestDownloadThread::stalledServerFails()
{
    QFETCH(Reply, reply);
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, file);
    // The scripted silences of 60000 ms match the default limit, so without SetStallLimitMs each
    // failing row would take a minute.
    QCOMPARE(CDownloadThread::kStallLimitMs, 60000);

    m_server->Route("/get_video", reply);
    const QString url = m_server->Url("/get_video");
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    auto job = MakeJob(url, path);
    // Set before Start, so the shorter limit holds from the job's first read.
    job->SetStallLimitMs(kShortStallMs);
    CDownloadThread* started = Start(std::move(job));

    QTRY_VERIFY_WITH_TIMEOUT(started->HasEnded(), kJobTimeoutMs);
    QCOMPARE(Cells(started), cells);
    QCOMPARE(started->Succeeded(), cells.constFirst() == "Completed");
    // A stall failure names the address that went quiet.
    if (!started->Succeeded())
        QVERIFY2(started->ErrorText().contains(url), qPrintable(started->ErrorText()));
    QCOMPARE(QFile::exists(path), !file.isNull());
    if (!file.isNull())
        QCOMPARE(ReadWholeFile(path), file);
}

void TestDownloadThread::streamWithoutEndRunsInBoundedMemory()
{
    // The reply declares the largest qint64 as its length, so the job never reaches the end by
    // itself and has to be cancelled.
    Reply endless = CScriptedHttpServer::Ok(Pattern(64 * 1024), std::numeric_limits<qint64>::max());
    m_server->Route("/get_video", endless);
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    // 64 MiB, which the file must pass before memory is measured.
    constexpr qint64 kStreamed = 64 << 20;
    // Measured before the job starts, so the growth below counts what the transfer added.
    const qint64 before = ResidentBytes();
    CDownloadThread* job = Start(m_server->Url("/get_video"), path);

    // Allowed 60 s, since 64 MiB must pass through a local socket and onto disk first.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > kStreamed, 60000);
    // Measured while the job is still running and holding whatever it holds.
    const qint64 grown = ResidentBytes() - before;
    // Still running: the measurement was taken mid-transfer, not after the end.
    QCOMPARE(Cells(job).constFirst(), QStringLiteral("Downloading"));
    job->Cancel();
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    // The body goes to the file, not into memory: far less than what came stays resident.
    QVERIFY2(grown < kStreamed / 2, qPrintable(QString::number(grown)));
    QVERIFY(QFileInfo(path).size() > kStreamed);
}

void TestDownloadThread::cancelMidTransferKeepsThePartialFile()
{
    // 1 MiB in pieces of 4096 every 10 ms, slow enough to cancel partway.
    Reply drip = CScriptedHttpServer::Ok(Pattern(1 << 20));
    drip.dripBytes = 4096;
    drip.dripDelayMs = 10;
    m_server->Route("/get_video", drip);
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadThread* job = Start(m_server->Url("/get_video"), path);

    // The Downloaded cell must show more than 0KB, so some bytes are on disk before the cancel.
    QTRY_VERIFY_WITH_TIMEOUT(Cells(job).value(0) == QStringLiteral("Downloading") &&
                                 Cells(job).value(3) != QStringLiteral("0KB"),
                             kJobTimeoutMs);
    job->Cancel();
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    // A cancelled job's row is gone from the model as soon as the job has ended.
    QCOMPARE(m_rows->FindJobRow(job), -1);
    const qint64 kept = QFileInfo(path).size();
    // Partway: more than nothing, less than the whole 1 MiB.
    QVERIFY2(kept > 0 && kept < (1 << 20), qPrintable(QString::number(kept)));
    // What stays must be the body's beginning, so the cancel truncated nothing and added nothing.
    QCOMPARE(ReadWholeFile(path), Pattern(1 << 20).left(kept));
    // The model's row count is polled, since the row may leave the model after the job ends.
    QTRY_COMPARE(m_rows->rowCount(), 0);
}

void TestDownloadThread::cancelWhileTheServerIsSilent_data()
{
    QTest::addColumn<Reply>("reply");
    // The Status cell the job shows while the server is quiet, which the test waits for before it
    // cancels.
    QTest::addColumn<QString>("statusBeforeCancel");

    Reply afterHead = CScriptedHttpServer::Ok(Pattern(100));
    afterHead.silenceMs = 60000;
    // A declared body of 100 bytes, but silence once the header block is out: the job is
    // Downloading.
    QTest::newRow("silent after the header block") << afterHead << "Downloading";
    Reply beforeHead = CScriptedHttpServer::Ok(Pattern(100));
    beforeHead.headDelayMs = 60000;
    // Silence before any answer: the job is still Starting.
    QTest::newRow("silent before answering") << beforeHead << "Starting";
}

void TestDownloadThread::cancelWhileTheServerIsSilent()
{
    QFETCH(Reply, reply);
    QFETCH(QString, statusBeforeCancel);

    m_server->Route("/get_video", reply);
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadThread* job = Start(m_server->Url("/get_video"), path);
    // Waits for the expected status first, so the cancel hits the state the row names.
    QTRY_COMPARE_WITH_TIMEOUT(Cells(job).constFirst(), statusBeforeCancel, kJobTimeoutMs);
    // Cancelled once the request is out and the server keeps silent.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->Requests().size(), 1, kJobTimeoutMs);
    job->Cancel();
    // The server would stay silent for a minute; the job must not wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), 10000);
    QCOMPARE(m_rows->FindJobRow(job), -1);
}

void TestDownloadThread::twoJobsAtOnce()
{
    Reply first = CScriptedHttpServer::Ok(Pattern(64 * 1024));
    first.dripBytes = 8192;
    first.dripDelayMs = 10;
    // The second reply copies the first's drip settings, so both transfers run side by side at the
    // same pace.
    Reply second = first;
    second.body = Pattern(48 * 1024 + 3);
    // The head is rebuilt from the new body, so the declared length matches 49155 bytes and not
    // the first body's 65536.
    second.head = CScriptedHttpServer::Ok(second.body).head;
    m_server->Route("/one", first);
    m_server->Route("/two", second);
    const QString one = m_dir->filePath(QStringLiteral("one.flv"));
    const QString two = m_dir->filePath(QStringLiteral("two.flv"));
    CDownloadThread* a = Start(m_server->Url("/one"), one);
    CDownloadThread* b = Start(m_server->Url("/two"), two);

    // Both run at once; each must end with its own bytes in its own file, and neither row may show
    // the other's numbers.
    QTRY_VERIFY_WITH_TIMEOUT(a->HasEnded() && b->HasEnded(), kJobTimeoutMs);
    QCOMPARE(Cells(a), (QStringList{"Completed", "100%", "64.0KB", "64.0KB", ""}));
    // 48 * 1024 + 3 = 49155 bytes show as 48.0KB, since the 3 extra bytes do not change the first
    // decimal.
    QCOMPARE(Cells(b), (QStringList{"Completed", "100%", "48.0KB", "48.0KB", ""}));
    QCOMPARE(ReadWholeFile(one), first.body);
    QCOMPARE(ReadWholeFile(two), second.body);
}

void TestDownloadThread::failureSaysWhy_data()
{
    // Each row gives a target, which route to serve, and the parts the failed row's tooltip must
    // quote.
    QTest::addColumn<QString>("target");   // relative to the test's folder
    QTest::addColumn<QString>("route");    // "refused": a closed port
    QTest::addColumn<QStringList>("told"); // what the failed row's tooltip must quote

    QTest::newRow("HTTP status") << "clip.flv"
                                 << "404" << QStringList{"/get_video", "HTTP status 404"};
    QTest::newRow("no connection") << "clip.flv"
                                   << "refused" << QStringList{"Could"};
    // The folder does not exist, so the tooltip must name the path and the system's reason.
    QTest::newRow("the file and the system's reason")
        << "missing/clip.flv"
        << "ok" << QStringList{"missing/clip.flv", "No such file or directory"};
}

void TestDownloadThread::failureSaysWhy()
{
    QFETCH(QString, target);
    QFETCH(QString, route);
    QFETCH(QStringList, told);

    // The default address serves the 404 and the normal body; any other route swaps in an address
    // with a closed port.
    QString url = m_server->Url("/get_video");
    if (route == "404")
        m_server->Route("/get_video", CScriptedHttpServer::Status(404, "Not Found", "gone"));
    else if (route == "ok")
        m_server->Route("/get_video", CScriptedHttpServer::Ok(Pattern(100)));
    else
        url = QStringLiteral("http://127.0.0.1:%1/get_video").arg(CScriptedHttpServer().Port());
    if (route == "refused")
        told << url.section(u'/', 2, 2).section(u':', 1);
    CDownloadThread* job = Start(url, m_dir->filePath(target));
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    // The job's row, looked up through the model after the end, and its Status column.
    const QModelIndex status = m_rows->index(m_rows->FindJobRow(job), Model::Status);
    QCOMPARE(status.data().toString(), QStringLiteral("Failed"));
    const QString tip = status.data(Qt::ToolTipRole).toString();
    // The tooltip is one line, so the whole reason shows at once.
    QVERIFY2(!tip.contains(u'\n'), qPrintable(tip));
    for (const QString& part : told)
        QVERIFY2(tip.contains(part), qPrintable(tip + " lacks " + part));
    // Every cell of the row tells it.
    QCOMPARE(m_rows->index(status.row(), Model::FullPath).data(Qt::ToolTipRole).toString(), tip);
}

void TestDownloadThread::transferFromPythonHttpServer()
{
    const QByteArray body = Pattern(200 * 1024 + 17);
    // A folder of its own for the server to serve, apart from the test's target folder.
    QTemporaryDir served;
    {
        QFile video(served.filePath(QStringLiteral("video.flv")));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write(body);
    }
    QProcess python;
    python.setWorkingDirectory(served.path());
    python.setProcessChannelMode(QProcess::MergedChannels);
    // "-u" leaves the output unbuffered, so the line with the port appears at once; port 0 lets
    // the system choose a free one.
    python.start(QStringLiteral("python3"),
                 {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
    // A missing python3 is not a failure of the job.
    if (!python.waitForStarted())
        QSKIP("python3 is not installed");
    QString port;
    const QRegularExpression serving(QStringLiteral("port (\\d+)"));
    // peek leaves the output in the buffer for the next try. The comma expression stores the
    // captured port, then tests whether one was found.
    QTRY_VERIFY_WITH_TIMEOUT(
        (port = serving.match(QString::fromLatin1(python.peek(4096))).captured(1), !port.isEmpty()),
        kJobTimeoutMs);

    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    const QPointer<CDownloadThread> job =
        Start(QStringLiteral("http://127.0.0.1:%1/video.flv").arg(port), path);
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kJobTimeoutMs);
    // 200 * 1024 + 17 = 204817 bytes show as 200.0KB, and the job must complete against a server
    // it does not script.
    QCOMPARE(Cells(job), (QStringList{"Completed", "100%", "200.0KB", "200.0KB", ""}));
    QCOMPARE(ReadWholeFile(path), body);
    // The server runs until killed, and the wait reaps it before the QProcess goes.
    python.kill();
    python.waitForFinished();
}

// Generates the main that builds the application and runs the test class's slots.
QTEST_MAIN(TestDownloadThread)
#include "tst_downloadthread.moc"
