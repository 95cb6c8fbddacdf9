#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/downloadliststore.h"
#include "engine/downloadthread.h"
#include "tests/support/jobfixture.h"
#include "tests/support/scriptedhttpserver.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using Model = CDownloadListModel;
using Reply = CScriptedHttpServer::Reply;

namespace {

constexpr int kJobTimeoutMs = 20000;

// The reply as a server gives it that names its version with an ETag.
Reply Tagged(const Reply& reply, const QByteArray& etag = "\"v1\"")
{
    return CScriptedHttpServer::WithHeader(reply, "ETag: " + etag);
}

} // namespace

// The session that owns the downloads, without a widget: starting from a value, pausing,
// resuming, retrying and cancelling through it, the jobs it keeps and lets go, stopping
// everything at its end, and the kept list it reads and writes.
class TestDownloadJobs final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startRunsTheDownloadIntoItsRow();
    void finishedJobIsReleasedOnceItsRowIsGone();
    void resumeAfterPause_data();
    void resumeAfterPause();
    void retryNeverContinuesAnotherFile();
    void resumeOnlyContinuesItsOwnFile_data();
    void resumeOnlyContinuesItsOwnFile();
    void fileChangedWhileTheServerAnswersIsNotAppendedTo();
    void wholeFileLeftByAPauseNeedsNoFetching();
    void restartLeavesOtherRowsAlone();
    void sessionDestroyedWhileAJobRuns();
    void jobsBeyondTheDescriptorsFailAlone();
    void keptRowContinuesWhereItStopped();
    void cookiesAreAskedForAtEachStart();
    void restoredRowAsksForTheSameVersion_data();
    void restoredRowAsksForTheSameVersion();
    void damagedKeptListStartsEmpty();

private:
    // Starts the download of /get_video into path and pauses it once at bytes have come; true
    // once its row reads "Paused" and its job has ended.
    bool StartAndPauseAt(CDownloadJobs& jobs, const QString& path, qint64 at);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CScriptedHttpServer> m_server;
};

void TestDownloadJobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<CScriptedHttpServer>();
}

void TestDownloadJobs::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

bool TestDownloadJobs::StartAndPauseAt(CDownloadJobs& jobs, const QString& path, qint64 at)
{
    StartJob(jobs, m_server->Url("/get_video"), path);
    Model& rows = *jobs.Rows();
    const int row = rows.rowCount() - 1;
    return QTest::qWaitFor([&] { return rows.RecordOf(row).received == quint64(at); },
                           kJobTimeoutMs) &&
           jobs.Pause({row}) == 1 &&
           QTest::qWaitFor([&] { return rows.CanResume(row) && !rows.IsRunning(row); },
                           kJobTimeoutMs);
}

void TestDownloadJobs::startRunsTheDownloadIntoItsRow()
{
    const QByteArray body = Pattern(5000);
    m_server->Route("/get_video", CScriptedHttpServer::Ok(body));
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadJobs jobs;
    QSignalSpy started(&jobs, &CDownloadJobs::started);
    QSignalSpy ended(&jobs, &CDownloadJobs::jobEnded);

    CDownloadParams params = MakeParams(m_server->Url("/get_video"), path);
    const QPointer<CDownloadThread> job = jobs.Start(params, QStringLiteral("A clip"));
    QCOMPARE(started.size(), 1);
    Model& rows = *jobs.Rows();
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.CellText(0, Model::FileName), QStringLiteral("A clip"));
    QCOMPARE(rows.CellText(0, Model::FullPath), path);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kJobTimeoutMs);
    QCOMPARE(ended[0][0].toString(), path);
    QCOMPARE(ended[0][1].value<RowState>(), RowState::DownloadCompleted);
    QCOMPARE(RowCells(rows, 0), (QStringList{"Completed", "100%", "4.9KB", "4.9KB", ""}));
    QCOMPARE(ReadWholeFile(path), body);
    // The row holds the download it ran, with what its file now holds.
    params.converterFolder = job->Params().converterFolder;
    params.kept = {5000, 5000, {}, TargetFile::Identify(path)};
    QVERIFY(params.kept.file);
    QCOMPARE(rows.RecordOf(0).params, params);
}

void TestDownloadJobs::finishedJobIsReleasedOnceItsRowIsGone()
{
    m_server->Route("/get_video", CScriptedHttpServer::Ok("flv"));
    Reply silent = CScriptedHttpServer::Ok("flv");
    silent.silenceMs = 60000;
    m_server->Route("/silent", silent);
    CDownloadJobs jobs;
    QSignalSpy ended(&jobs, &CDownloadJobs::jobEnded);
    const QPointer<CDownloadThread> kept =
        StartJob(jobs, m_server->Url("/get_video"), m_dir->filePath("a"));
    const QPointer<CDownloadThread> cancelled =
        StartJob(jobs, m_server->Url("/silent"), m_dir->filePath("b"));
    QTRY_VERIFY_WITH_TIMEOUT(kept->HasEnded(), kJobTimeoutMs);
    Model& rows = *jobs.Rows();
    QTRY_COMPARE_WITH_TIMEOUT(JobCells(rows, cancelled).constFirst(), QStringLiteral("Downloading"),
                              kJobTimeoutMs);
    QCOMPARE(jobs.Cancel({0, 1}), 1);
    QCOMPARE(rows.CellText(1, Model::Status), QStringLiteral("Cancelling"));

    // The cancelled job loses its row and then ends: with nothing left to reach it, its object
    // goes, and its end is no news.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.isNull(), kJobTimeoutMs);
    QVERIFY(!kept.isNull());
    // The row leaves the views at their next refresh.
    QTRY_COMPARE(rows.rowCount(), 1);
    QCOMPARE(JobCells(rows, kept).constFirst(), QStringLiteral("Completed"));
    QCOMPARE(ended.size(), 1);
}

void TestDownloadJobs::resumeAfterPause_data()
{
    QTest::addColumn<QList<Reply>>("after"); // what the server answers once resumed
    QTest::addColumn<QList<bool>>("ranged"); // which requests after the pause ask for a range
    QTest::addColumn<QByteArray>("file");    // what the file holds in the end
    QTest::addColumn<QString>("status");

    // The first answer named its version "v1"; another version is the body backwards.
    const QByteArray body = Pattern(300000);
    QByteArray other = body;
    std::reverse(other.begin(), other.end());
    constexpr qint64 kStop = 100000;
    const QByteArray kept = body.left(kStop);
    using S = CScriptedHttpServer;
    QTest::newRow("honours ranges (206) of the same version: continues where it stopped")
        << QList<Reply>{Tagged(S::Partial(body, kStop))} << QList<bool>{true} << body
        << "Completed";
    QTest::newRow("the same version by its date, where no ETag was known: continues")
        << QList<Reply>{S::WithHeader(S::Partial(body, kStop),
                                      "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT")}
        << QList<bool>{true} << body << "Completed";
    QTest::newRow("ignores ranges (200): starts again")
        << QList<Reply>{Tagged(S::Ok(body))} << QList<bool>{true} << body << "Completed";
    QTest::newRow("ignores If-Range: a part of another version (206) is not appended")
        << QList<Reply>{Tagged(S::Partial(other, kStop), "\"v2\""), Tagged(S::Ok(other), "\"v2\"")}
        << QList<bool>{true, false} << other << "Completed";
    QTest::newRow("a part (206) that proves no version is not appended")
        << QList<Reply>{S::Partial(body, kStop), Tagged(S::Ok(body))} << QList<bool>{true, false}
        << body << "Completed";
    QTest::newRow("a weak ETag proves no version either")
        << QList<Reply>{Tagged(S::Partial(body, kStop), "W/\"v1\""), Tagged(S::Ok(body))}
        << QList<bool>{true, false} << body << "Completed";
    QTest::newRow("refuses the range (416): asks again for the whole")
        << QList<Reply>{S::Status(416, "Range Not Satisfiable", ""), Tagged(S::Ok(body))}
        << QList<bool>{true, false} << body << "Completed";
    QTest::newRow("sends another part than asked: starts again")
        << QList<Reply>{Tagged(S::Partial(body, kStop / 2)), Tagged(S::Ok(body))}
        << QList<bool>{true, false} << body << "Completed";
    QTest::newRow("the rest of a body of another length: starts again")
        << QList<Reply>{Tagged(S::Partial(body + "more", kStop)), Tagged(S::Ok(body))}
        << QList<bool>{true, false} << body << "Completed";
    for (const auto& [code, reason] :
         {std::pair{204, "No Content"}, std::pair{205, "Reset Content"},
          std::pair{304, "Not Modified"}, std::pair{302, "Found"}}) {
        QTest::addRow("answers %d with nothing: fails, the partial file untouched", code)
            << QList<Reply>{S::Status(code, reason, "")} << QList<bool>{true} << kept << "Failed";
    }
}

void TestDownloadJobs::resumeAfterPause()
{
    QFETCH(QList<Reply>, after);
    QFETCH(QList<bool>, ranged);
    QFETCH(QByteArray, file);
    QFETCH(QString, status);
    const QByteArray body = Pattern(300000);
    constexpr qint64 kStop = 100000;

    // The first answer sends a third of the body, then nothing. It names its version by an ETag
    // where the server's later answers do, else by its date.
    const bool dated = after.constFirst().head.contains("Last-Modified:");
    Reply first =
        dated ? CScriptedHttpServer::WithHeader(CScriptedHttpServer::Ok(body),
                                                "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT")
              : Tagged(CScriptedHttpServer::Ok(body));
    first.stallAfter = kStop;
    m_server->RouteInTurn("/get_video", QList<Reply>{first} + after);
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadJobs jobs;
    const QPointer<CDownloadThread> job = StartJob(jobs, m_server->Url("/get_video"), path);
    Model& rows = *jobs.Rows();
    QTRY_COMPARE_WITH_TIMEOUT(rows.RecordOf(0).received, std::optional<quint64>(kStop),
                              kJobTimeoutMs);
    QVERIFY(rows.CanPause(0));
    QCOMPARE(jobs.Pause({0}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rows.CellText(0, Model::Status), QStringLiteral("Paused"),
                              kJobTimeoutMs);
    QTRY_VERIFY(job.isNull() || job->HasEnded());
    QCOMPARE(ReadWholeFile(path), body.left(kStop));
    QVERIFY(rows.CanResume(0));
    QVERIFY(!rows.CanPause(0));

    jobs.Restart({0});
    QVERIFY(rows.IsRunning(0));
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(0), kJobTimeoutMs);
    QCOMPARE(rows.CellText(0, Model::Status), status);
    if (status == "Completed")
        QCOMPARE(RowCells(rows, 0), (QStringList{"Completed", "100%", "293.0KB", "293.0KB", ""}));
    else
        QVERIFY2(
            rows.index(0, Model::Status).data(Qt::ToolTipRole).toString().contains("HTTP status"),
            "the status is in the reason");
    QCOMPARE(ReadWholeFile(path), file);
    const QList<QByteArray> requests = m_server->Requests().mid(1);
    QCOMPARE(requests.size(), ranged.size());
    for (int i = 0; i < ranged.size(); ++i) {
        QCOMPARE(requests[i].contains("\r\nRange: bytes=" + QByteArray::number(kStop) + "-\r\n"),
                 ranged[i]);
    }
}

void TestDownloadJobs::retryNeverContinuesAnotherFile()
{
    // A file the user chose to replace is there; the job fails before it writes a byte.
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier video");
    }
    const QByteArray body = Pattern(5000);
    m_server->RouteInTurn("/get_video", {CScriptedHttpServer::Status(503, "Busy", "later"),
                                         CScriptedHttpServer::Ok(body)});
    CDownloadJobs jobs;
    const QPointer<CDownloadThread> job = StartJob(jobs, m_server->Url("/get_video"), path);
    Model& rows = *jobs.Rows();
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(0), kJobTimeoutMs);
    QVERIFY(rows.CanRetry(0));

    jobs.Restart({0});
    QTRY_COMPARE_WITH_TIMEOUT(rows.CellText(0, Model::Status), QStringLiteral("Completed"),
                              kJobTimeoutMs);
    // The retry asked for the whole body, not for what follows a file that is not its own.
    QCOMPARE(m_server->Requests().size(), 2);
    QVERIFY(!m_server->Requests()[1].contains("Range:"));
    QCOMPARE(ReadWholeFile(path), body);
}

void TestDownloadJobs::resumeOnlyContinuesItsOwnFile_data()
{
    // What is put in the paused file's place.
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("status");
    QTest::newRow("another file of the same size: fetched again from its first byte")
        << "same size"
        << "Completed";
    QTest::newRow("the same file written since: fetched again") << "touched"
                                                                << "Completed";
    QTest::newRow("a link to a file elsewhere: never written through") << "link"
                                                                       << "Failed";
    QTest::newRow("a FIFO: refused at once, nothing waits for a reader") << "fifo"
                                                                         << "Failed";
}

void TestDownloadJobs::resumeOnlyContinuesItsOwnFile()
{
    QFETCH(QString, replacement);
    QFETCH(QString, status);
    const QByteArray body = Pattern(200000);
    constexpr qint64 kStop = 60000;
    Reply first = Tagged(CScriptedHttpServer::Ok(body));
    first.stallAfter = kStop;
    // Were a range asked for, the server would send the rest of its body.
    m_server->RouteInTurn("/get_video", {first, Tagged(CScriptedHttpServer::Ok(body))});
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadJobs jobs;
    QVERIFY(StartAndPauseAt(jobs, path, kStop));
    Model& rows = *jobs.Rows();

    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious"));
    const QByteArray foreign(kStop, 'x');
    QVERIFY(QFile::remove(path) || replacement == "touched");
    if (replacement == "same size" || replacement == "link") {
        QFile file(replacement == "link" ? outside : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    if (replacement == "touched") {
        // Its bytes and length as they were; only its modification time tells.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    if (replacement == "link")
        QVERIFY(QFile::link(outside, path));
    if (replacement == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    jobs.Restart({0});
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(0), kJobTimeoutMs);
    QCOMPARE(rows.CellText(0, Model::Status), status);
    const QList<QByteArray> requests = m_server->Requests();
    if (status == "Completed") {
        QCOMPARE(ReadWholeFile(path), body);
        // Never a range of a file that is not this download's.
        QVERIFY(!requests.constLast().contains("Range:"));
        return;
    }
    const QString reason = rows.index(0, Model::Status).data(Qt::ToolTipRole).toString();
    QVERIFY2(reason.contains(path) && reason.contains("not a regular file"), qPrintable(reason));
    if (replacement == "link") {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(ReadWholeFile(outside), foreign);
    }
}

void TestDownloadJobs::fileChangedWhileTheServerAnswersIsNotAppendedTo()
{
    const QByteArray body = Pattern(200000);
    constexpr qint64 kStop = 60000;
    Reply first = Tagged(CScriptedHttpServer::Ok(body));
    first.stallAfter = kStop;
    // The rest of the same version, after a pause in which the file changes.
    Reply rest = Tagged(CScriptedHttpServer::Partial(body, kStop));
    rest.headDelayMs = 1500;
    m_server->RouteInTurn("/get_video", {first, rest, Tagged(CScriptedHttpServer::Ok(body))});
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    CDownloadJobs jobs;
    QVERIFY(StartAndPauseAt(jobs, path, kStop));
    Model& rows = *jobs.Rows();

    jobs.Restart({0});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->Requests().size(), 2, kJobTimeoutMs);
    QVERIFY(m_server->Requests().constLast().contains("Range: bytes=60000-"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(kStop, 'x'));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(0), kJobTimeoutMs);
    QCOMPARE(rows.CellText(0, Model::Status), QStringLiteral("Completed"));
    QCOMPARE(ReadWholeFile(path), body);
    QCOMPARE(m_server->Requests().size(), 3);
    QVERIFY(!m_server->Requests().constLast().contains("Range:"));
}

void TestDownloadJobs::wholeFileLeftByAPauseNeedsNoFetching()
{
    // A transfer paused as its last bytes came, and a row of an earlier version without an
    // address: Resume completes the one without asking the server, and starts nothing for the
    // other.
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    const QByteArray body = Pattern(5000);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    CDownloadRecord whole;
    whole.name = QStringLiteral("clip.flv");
    whole.params = MakeParams(m_server->Url("/get_video"), path);
    whole.params.kept = {5000, 5000, "\"v1\"", TargetFile::Identify(path)};
    whole.state = RowState::Paused;
    whole.percent = 100;
    whole.total = whole.received = 5000;
    CDownloadRecord nowhere = whole;
    nowhere.params = MakeParams({}, m_dir->filePath(QStringLiteral("other.flv")));
    CDownloadJobs jobs;
    Model& rows = *jobs.Rows();
    rows.AddRecord(whole);
    rows.AddRecord(nowhere);

    jobs.Restart({0, 1});
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(0), kJobTimeoutMs);
    QCOMPARE(RowCells(rows, 0), (QStringList{"Completed", "100%", "4.9KB", "4.9KB", ""}));
    QCOMPARE(ReadWholeFile(path), body);
    QCOMPARE(m_server->Requests().size(), 0);
    QCOMPARE(rows.JobOf(1), nullptr);
    QCOMPARE(rows.CellText(1, Model::Status), QStringLiteral("Paused"));
}

void TestDownloadJobs::restartLeavesOtherRowsAlone()
{
    Reply slow = CScriptedHttpServer::Ok(Pattern(100));
    slow.silenceMs = 60000;
    m_server->Route("/silent", slow);
    m_server->Route("/get_video", CScriptedHttpServer::Ok(Pattern(100)));
    CDownloadJobs jobs;
    const QPointer<CDownloadThread> running =
        StartJob(jobs, m_server->Url("/silent"), m_dir->filePath("a.flv"));
    const QPointer<CDownloadThread> done =
        StartJob(jobs, m_server->Url("/get_video"), m_dir->filePath("b.flv"));
    Model& rows = *jobs.Rows();
    QTRY_COMPARE_WITH_TIMEOUT(rows.CellText(1, Model::Status), QStringLiteral("Completed"),
                              kJobTimeoutMs);
    QTRY_VERIFY(done->HasEnded());
    const int requests = int(m_server->Requests().size());

    // Neither a running row nor a finished one starts again.
    jobs.Restart({0, 1});
    QCOMPARE(rows.JobOf(0), running.data());
    QCOMPARE(rows.JobOf(1), done.data());
    QCOMPARE(rows.CellText(1, Model::Status), QStringLiteral("Completed"));
    QTest::qWait(100);
    QCOMPARE(m_server->Requests().size(), requests);
}

void TestDownloadJobs::sessionDestroyedWhileAJobRuns()
{
    Reply drip = CScriptedHttpServer::Ok(Pattern(1 << 20));
    drip.dripBytes = 1024;
    drip.dripDelayMs = 10;
    m_server->Route("/get_video", drip);
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    auto jobs = std::make_unique<CDownloadJobs>();
    const QPointer<CDownloadThread> job = StartJob(*jobs, m_server->Url("/get_video"), path);
    QTRY_COMPARE_WITH_TIMEOUT(JobCells(*jobs->Rows(), job).constFirst(),
                              QStringLiteral("Downloading"), kJobTimeoutMs);

    jobs.reset();
    // The job went with the session, after its worker had stopped; what it wrote stays.
    QVERIFY(job.isNull());
    QVERIFY(QFileInfo(path).size() < (1 << 20));
}

void TestDownloadJobs::jobsBeyondTheDescriptorsFailAlone()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks and reports open pipes and files; with no descriptor left they
    // report faults of their own.
    QSKIP("the sanitizers need descriptors that this test takes away");
#endif
    // Each job holds its connection and its file for a while, so that they all hold them at once.
    const QByteArray body = Pattern(20000);
    Reply slow = CScriptedHttpServer::Ok(body);
    slow.dripBytes = 2000;
    slow.dripDelayMs = 100;
    m_server->Route("/get_video", slow);
    constexpr int kJobs = 150;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QUILLMOOR_JOBS_UNDER_LIMIT),
                  {m_server->Url("/get_video"), m_dir->path(), QString::number(kJobs), "64"});
    QVERIFY(program.waitForFinished(120000));
    // The program went on: no abort for want of a descriptor, every job ended.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QList<QByteArray> said = program.readAllStandardOutput().split('\n');
    const QList<QByteArray> counts = said.value(0).split(' ');
    QCOMPARE(counts.size(), 4);
    const int completed = counts[1].toInt();
    const int failed = counts[3].toInt();
    QCOMPARE(completed + failed, kJobs);
    QVERIFY2(completed > 0 && failed > 0, said.value(0).constData());
    // A job that failed says why.
    QVERIFY2(!said.value(1).trimmed().isEmpty(), said.value(1).constData());
    int whole = 0;
    for (int i = 0; i < kJobs; ++i)
        whole += ReadWholeFile(m_dir->filePath(QStringLiteral("job%1.flv").arg(i))) == body;
    QCOMPARE(whole, completed);
}

void TestDownloadJobs::cookiesAreAskedForAtEachStart()
{
    const QString file = m_dir->filePath(QStringLiteral("downloads.json"));
    const QString path = m_dir->filePath(QStringLiteral("clip.mp4"));
    const QByteArray body = Pattern(3000);
    Reply members = CScriptedHttpServer::Ok(body);
    members.requireHeader = "Cookie: member=new";
    m_server->Route("/members.mp4", members);
    m_server->Route("/open.mp4", CScriptedHttpServer::Ok(body));
    const auto lineOf = [](const QByteArray& value) {
        return QList<QByteArray>{"127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\t" + value};
    };
    QStringList asked;
    {
        CDownloadJobs jobs;
        jobs.KeepListIn(file);
        jobs.SetCookieSource([&](const QString& url) {
            asked << url;
            return lineOf("old-secret");
        });
        // Not sent the browser's cookies: nobody is asked.
        jobs.Start(MakeParams(m_server->Url("/open.mp4"), m_dir->filePath("open.mp4")),
                   QStringLiteral("open"));
        QVERIFY(asked.isEmpty());
        // An expired login: the server refuses.
        CDownloadParams params = MakeParams(m_server->Url("/members.mp4"), path);
        params.sendsTabCookies = true;
        jobs.Start(params, QStringLiteral("members"));
        QCOMPARE(asked, QStringList{m_server->Url("/members.mp4")});
        QTRY_COMPARE_WITH_TIMEOUT(jobs.Rows()->CellText(1, Model::Status), QStringLiteral("Failed"),
                                  kJobTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(CDownloadListStore(file).Load().size(), 2, kJobTimeoutMs);
    }
    QVERIFY(!ReadWholeFile(file).contains("old-secret"));

    // After a restart and a new login, Retry on the restored row sends what the browser holds now.
    CDownloadJobs next;
    next.KeepListIn(file);
    QStringList askedNext;
    next.SetCookieSource([&](const QString& url) {
        askedNext << url;
        return lineOf("new");
    });
    next.Restart({1});
    QTRY_COMPARE_WITH_TIMEOUT(next.Rows()->CellText(1, Model::Status), QStringLiteral("Completed"),
                              kJobTimeoutMs);
    QCOMPARE(ReadWholeFile(path), body);
    QCOMPARE(askedNext, QStringList{m_server->Url("/members.mp4")});
}

void TestDownloadJobs::keptRowContinuesWhereItStopped()
{
    const QString file = m_dir->filePath(QStringLiteral("downloads.json"));
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    const QByteArray body = Pattern(200000);
    constexpr qint64 kCut = 70000;
    Reply cut = Tagged(CScriptedHttpServer::Ok(body));
    cut.cutAfter = kCut;
    m_server->RouteInTurn("/get_video", {cut, Tagged(CScriptedHttpServer::Partial(body, kCut))});
    {
        CDownloadJobs jobs;
        jobs.KeepListIn(file);
        StartJob(jobs, m_server->Url("/get_video"), path);
        QTRY_COMPARE_WITH_TIMEOUT(CDownloadListStore(file).Load().size(), 1, kJobTimeoutMs);
    }
    QCOMPARE(ReadWholeFile(path), body.left(kCut));

    // The next session has no job for the row: Retry makes one that goes on from the file.
    CDownloadJobs next;
    next.KeepListIn(file);
    QVERIFY(next.Rows()->CanRetry(0));
    QCOMPARE(next.Rows()->JobOf(0), nullptr);
    next.Restart({0});
    QVERIFY(next.Rows()->JobOf(0));
    QTRY_COMPARE_WITH_TIMEOUT(next.Rows()->CellText(0, Model::Status), QStringLiteral("Completed"),
                              kJobTimeoutMs);
    QCOMPARE(ReadWholeFile(path), body);
    QVERIFY(m_server->Requests().constLast().contains("\r\nRange: bytes=70000-\r\n"));
    QTRY_COMPARE(CDownloadListStore(file).Load().value(0).state, RowState::DownloadCompleted);
}

void TestDownloadJobs::restoredRowAsksForTheSameVersion_data()
{
    QTest::addColumn<bool>("changed"); // the video on the server changed between the sessions

    QTest::newRow("the same version: continued") << false;
    QTest::newRow("another version of the same length: fetched again from its first byte") << true;
}

void TestDownloadJobs::restoredRowAsksForTheSameVersion()
{
    QFETCH(bool, changed);
    const QString file = m_dir->filePath(QStringLiteral("downloads.json"));
    const QString path = m_dir->filePath(QStringLiteral("clip.flv"));
    const QByteArray first = Pattern(200000);
    const QByteArray second = Pattern(200000, 'a');
    constexpr qint64 kStop = 80000;

    // The first session pauses a third of the way into version "v1".
    Reply stalled = Tagged(CScriptedHttpServer::Ok(first));
    stalled.stallAfter = kStop;
    m_server->Route("/get_video", stalled);
    {
        CDownloadJobs jobs;
        jobs.KeepListIn(file);
        StartJob(jobs, m_server->Url("/get_video"), path);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.Rows()->RecordOf(0).received, std::optional<quint64>(kStop),
                                  kJobTimeoutMs);
        QCOMPARE(jobs.Pause({0}), 1);
        QTRY_COMPARE_WITH_TIMEOUT(CDownloadListStore(file).Load().size(), 1, kJobTimeoutMs);
    }

    // A server that honours If-Range: the rest of its body while the version asked for is the
    // one it has, else the whole of the one it has. A request without If-Range gets no answer
    // it could splice.
    const QByteArray sent = "If-Range: \"v1\"";
    Reply answer = changed ? Tagged(CScriptedHttpServer::Ok(second), "\"v2\"")
                           : Tagged(CScriptedHttpServer::Partial(first, kStop));
    answer.requireHeader = sent;
    m_server->Route("/get_video", answer);
    CDownloadJobs next;
    next.KeepListIn(file);
    QVERIFY(next.Rows()->CanResume(0));
    next.Restart({0});
    QTRY_COMPARE_WITH_TIMEOUT(next.Rows()->CellText(0, Model::Status), QStringLiteral("Completed"),
                              kJobTimeoutMs);
    const QByteArray request = m_server->Requests().constLast();
    QVERIFY2(request.contains("\r\nRange: bytes=80000-\r\n"), request.constData());
    QVERIFY2(request.contains("\r\n" + sent + "\r\n"), request.constData());
    QCOMPARE(ReadWholeFile(path), changed ? second : first);
}

void TestDownloadJobs::damagedKeptListStartsEmpty()
{
    const QString file = m_dir->filePath(QStringLiteral("downloads.json"));
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"format\": \"quillmoor-download-list\", \"version\": 1, \"rows\": [");
    }
    m_server->Route("/get_video", CScriptedHttpServer::Ok(Pattern(100)));
    CDownloadJobs jobs;
    jobs.KeepListIn(file);
    QCOMPARE(jobs.Rows()->rowCount(), 0);
    // The damaged file is kept under another name; the list is written anew.
    QCOMPARE(QDir(m_dir->path()).entryList({"downloads.json.damaged-*"}, QDir::Files).size(), 1);
    StartJob(jobs, m_server->Url("/get_video"), m_dir->filePath("clip.flv"));
    QTRY_COMPARE_WITH_TIMEOUT(CDownloadListStore(file).Load().size(), 1, kJobTimeoutMs);
}

QTEST_GUILESS_MAIN(TestDownloadJobs)
#include "tst_downloadjobs.moc"
