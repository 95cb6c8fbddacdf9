/*
 * Runs download jobs whose format needs conversion against the scripted server, with a converter
 * folder per test, and checks the reports, the row cells and the files left in the job's folder.
 * Each test gets a fresh folder, server and row model from init; jobs started through Start report
 * into that model and are owned by m_jobs, while some tests use a session or CRecordingRows
 * instead. cleanup tears these down in an order that lets every job stop before what it reports
 * into or fetches from goes away.
 */
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"
#include "engine/outputformat.h"
#include "tests/support/flvfixture.h"
#include "tests/support/jobfixture.h"
#include "tests/support/recordingrows.h"
#include "tests/support/scriptedhttpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using Reply = CScriptedHttpServer::Reply;

namespace {

// How long any one wait for a job or a cell may take.
constexpr int kTimeoutMs = 60000;

} // namespace

// The conversion stage of a job: one converter at a time, progress from its console, and what
// stays on disk when it fails. Fake converters are small shell scripts named ffmpeg.
class TestConversion final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void convertsThroughTheFront();
    void reportsInOrder_data();
    void reportsInOrder();
    void failedConversionKeepsTheDownload_data();
    void failedConversionKeepsTheDownload();
    void conversionsRunOneAtATime();
    void cancelledTransferIsNotConverted();
    void formatOutsideTheRangeUsesXvid();
    void longestTargetNameConverts_data();
    void longestTargetNameConverts();
    void sessionDestroyedWhileConverting();
    void retryConvertsWithoutFetchingAgain();

private:
    CDownloadThread* Start(const QString& url, const QString& path, OutputFormat format,
                           const QString& converterFolder);
    CDownloadThread* Start(std::unique_ptr<CDownloadThread> job);
    QStringList Cells(const CDownloadThread* job) const { return JobCells(*m_rows, job); }
    // A folder holding a converter script with this body; empty body: no converter at all.
    QString FakeConverter(const QByteArray& body);
    // The names of the files in the job's folder, hidden ones too.
    QStringList Files() const;

    // Lives for the whole test case, holding the fixture file made once in initTestCase.
    QTemporaryDir m_fixtures;
    QByteArray m_flv;
    // Made again for each test, so each sees only its own files.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CScriptedHttpServer> m_server;
    std::unique_ptr<CDownloadListModel> m_rows;
    // Jobs started through Start; destroying them is what cleanup relies on to stop them.
    std::vector<std::unique_ptr<CDownloadThread>> m_jobs;
};

void TestConversion::initTestCase()
{
    const QString path = m_fixtures.filePath(QStringLiteral("fixture.flv"));
    // A fixture of 5 seconds; convertsThroughTheFront checks the converted file's duration against
    // that. An empty text means it was made.
    const QString error = MakeFlvFixture(path, 5);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_flv = ReadWholeFile(path);
}

void TestConversion::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<CScriptedHttpServer>();
    // Every test may fetch the fixture from /get_video; tests that need other replies add routes
    // of their own.
    m_server->Route("/get_video", CScriptedHttpServer::Ok(m_flv));
    m_rows = std::make_unique<CDownloadListModel>();
}

void TestConversion::cleanup()
{
    // Stopped and waited for before their rows go.
    m_jobs.clear();
    m_rows.reset();
    // The server goes after the jobs and rows, so no job is left talking to it, and the folder
    // last, after everything that writes into it.
    m_server.reset();
    m_dir.reset();
}

CDownloadThread* TestConversion::Start(std::unique_ptr<CDownloadThread> job)
{
    // The job reports into m_rows and gets its row before it is kept and returned.
    StartJob(*m_rows, *job);
    m_jobs.push_back(std::move(job));
    return m_jobs.back().get();
}

CDownloadThread* TestConversion::Start(const QString& url, const QString& path, OutputFormat format,
                                       const QString& converterFolder)
{
    return Start(MakeJob(url, path, format, converterFolder));
}

QString TestConversion::FakeConverter(const QByteArray& body)
{
    const QString folder = m_dir->filePath(QStringLiteral("converter"));
    QDir().mkpath(folder);
    // An empty body leaves the folder with no ffmpeg in it, so a job using it has no converter to
    // run.
    if (body.isEmpty())
        return folder;
    QFile script(folder + QStringLiteral("/ffmpeg"));
    // An empty path tells the caller the script could not be written.
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The header sets d to the script's own folder, where scripts leave marks, and out to the last
    // argument, the file the converter is to write.
    script.write("#!/bin/sh\nd=$(dirname \"$0\")\nfor out; do :; done\n" + body);
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return folder;
}

QStringList TestConversion::Files() const
{
    // Hidden and system entries count too, so a leftover temporary file of any kind makes the
    // comparison fail.
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void TestConversion::convertsThroughTheFront()
{
    const QString path = m_dir->filePath(QStringLiteral("my clip.mp3"));
    // Uses the real converter from the folder the build names, not a script.
    CDownloadThread* job = Start(m_server->Url("/get_video"), path, OutputFormat::Mp3,
                                 QStringLiteral(QUILLMOOR_CONVERTER_DIR));
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kTimeoutMs);
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QCOMPARE(Cells(job).mid(0, 2), (QStringList{"Completed", "100%"}));
    // The converted file must last about as long as the fixture, within a second of 5.
    QVERIFY(qAbs(ProbeDuration(path) - 5.0) < 1.0);
    // Only the target is left: the downloaded file under another name is gone once converted.
    QCOMPARE(Files(), QStringList{"my clip.mp3"});
}

void TestConversion::reportsInOrder_data()
{
    QTest::addColumn<QByteArray>("script");       // the fake converter; empty: none
    QTest::addColumn<QStringList>("kinds");       // the reports, each run of a kind once
    QTest::addColumn<QString>("firstConverting"); // the conversion's first progress report

    // Announces 10 seconds, then positions 4.5 and 9.9 a tenth of a second apart, so each line
    // arrives on its own.
    const QByteArray progress = "echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 1'\n"
                                "sleep 0.1\necho 'frame= 1 time=4.50 bitrate=1'\nsleep 0.1\n"
                                "echo 'frame= 2 time=9.90 bitrate=1'\nsleep 0.1\n";
    QTest::newRow("converted: queued, then its progress, then converted")
        << progress + "echo done > \"$out\"\n"
        << QStringList{"progress", "completed", "queued", "converting", "converted"}
        << "converting 10 0";
    QTest::newRow("converter fails after its progress: failed last")
        << progress + "exit 3\n"
        << QStringList{"progress", "completed", "queued", "converting", "failed"}
        << "converting 10 0";
    // With no converter there is no converting report at all, so the first one found stays an
    // empty text.
    QTest::newRow("no converter: queued, then failed")
        << QByteArray() << QStringList{"progress", "completed", "queued", "failed"} << QString();
}

void TestConversion::reportsInOrder()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, kinds);
    QFETCH(QString, firstConverting);

    // Records the reports as lines instead of showing them in rows, and the job runs with start
    // and wait rather than Begin.
    CRecordingRows rows;
    const auto job = MakeJob(m_server->Url("/get_video"), m_dir->filePath("clip.mp3"),
                             OutputFormat::Mp3, FakeConverter(script));
    job->m_pOutputWnd = &rows;
    job->start();
    // wait gives false when the time runs out, which fails here instead of hanging.
    QVERIFY(job->wait(kTimeoutMs));
    QCOMPARE(rows.Kinds(), kinds);
    // The duration comes with a position of 0; a position is shown with the chunk after its own.
    QString first;
    for (const QString& report : rows.Reports()) {
        if (report.startsWith("converting")) {
            first = report;
            break;
        }
    }
    QCOMPARE(first, firstConverting);
}

void TestConversion::failedConversionKeepsTheDownload_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("earlier"); // a file already under the target's name; null: none

    // Writes something to the output file before failing, so the test sees whether that
    // half-written file is removed.
    const QByteArray halfWritten = "echo '  Duration: 00:00:05.00, start: 0'\n"
                                   "echo half > \"$out\"\nexit 3\n";
    QTest::newRow("converter missing") << QByteArray() << QByteArray();
    QTest::newRow("converter exits non-zero") << halfWritten << QByteArray();
    // The shell kills itself, so the converter ends by a signal rather than an exit status.
    QTest::newRow("converter killed")
        << QByteArray("echo half > \"$out\"\nkill -9 $$\n") << QByteArray();
    // Exits 0 without writing the output file; that still counts as a failed conversion.
    QTest::newRow("no output file")
        << QByteArray("echo 'time=5.00 done'\nexit 0\n") << QByteArray();
    QTest::newRow("converter exits non-zero: the earlier file is untouched")
        << halfWritten << QByteArray("the earlier video");
}

void TestConversion::failedConversionKeepsTheDownload()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, earlier);
    const QString path = m_dir->filePath(QStringLiteral("clip.mp3"));
    if (!earlier.isNull()) {
        // Written before the job starts, to check that a failed conversion leaves a file already
        // there as it was.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    CDownloadThread* job =
        Start(m_server->Url("/get_video"), path, OutputFormat::Mp3, FakeConverter(script));
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kTimeoutMs);
    QVERIFY(!job->Succeeded());
    QCOMPARE(Cells(job).constFirst(), QStringLiteral("Failed"));
    // The download is kept whole under the target's name plus ".flv".
    QCOMPARE(ReadWholeFile(path + ".flv"), m_flv);
    // Nothing half-written is left, under the target's name or any other.
    QCOMPARE(QFile::exists(path), !earlier.isNull());
    QCOMPARE(ReadWholeFile(path), earlier.isNull() ? QByteArray() : earlier);
    const QStringList files =
        earlier.isNull() ? QStringList{"clip.mp3.flv"} : QStringList{"clip.mp3", "clip.mp3.flv"};
    QCOMPARE(Files(), files);
}

void TestConversion::conversionsRunOneAtATime()
{
    // mkdir is atomic: a second converter running at the same time leaves a mark.
    const QString folder = FakeConverter(
        "mkdir \"$d/running\" 2>/dev/null || echo overlap >> \"$d/overlap\"\n"
        "echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 312 kb/s'\n"
        "i=0\nwhile [ $i -lt 10 ]; do echo \"frame= 1 time=$i.50 bitrate=1\"; sleep 0.1; "
        "i=$((i+1)); done\n"
        ": > \"$out\"\nrmdir \"$d/running\"\n");
    // Both jobs share one converter folder, so the running mark is shared and an overlap would
    // show.
    CDownloadThread* a =
        Start(m_server->Url("/get_video"), m_dir->filePath("a.mp3"), OutputFormat::Mp3, folder);
    CDownloadThread* b =
        Start(m_server->Url("/get_video"), m_dir->filePath("b.mp3"), OutputFormat::Mp3, folder);

    // The Status cell, the first of the row's cells.
    const auto status = [this](const CDownloadThread* job) { return Cells(job).constFirst(); };
    // One converts while the other waits its turn, then the other converts.
    const auto oneWaitsForTheOther = [&] {
        return (status(a) == "Converting" && status(b) == "Conversion Queued") ||
               (status(b) == "Converting" && status(a) == "Conversion Queued");
    };
    // Each run of the script lasts about a second, ten positions a tenth apart, long enough for
    // the waiting job to be seen queued.
    QTRY_VERIFY_WITH_TIMEOUT(oneWaitsForTheOther(), kTimeoutMs);
    // Whichever converts first, the other must reach Converting once it is done.
    const bool aFirst = status(a) == "Converting";
    QTRY_COMPARE_WITH_TIMEOUT(status(aFirst ? b : a), QStringLiteral("Converting"), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(a->HasEnded() && b->HasEnded(), kTimeoutMs);
    QCOMPARE(Cells(a).mid(0, 2), (QStringList{"Completed", "100%"}));
    QCOMPARE(Cells(b).mid(0, 2), (QStringList{"Completed", "100%"}));
    QVERIFY(!QFile::exists(folder + "/overlap"));
    // After a good conversion the downloaded file is removed.
    QVERIFY(!QFile::exists(m_dir->filePath("a.mp3.flv")));
}

void TestConversion::cancelledTransferIsNotConverted()
{
    Reply drip = CScriptedHttpServer::Ok(m_flv);
    // Sends the fixture 2048 bytes at a time with 20 ms before each piece, so the transfer is
    // still going when it is cancelled.
    drip.dripBytes = 2048;
    drip.dripDelayMs = 20;
    m_server->Route("/slow", drip);
    const QString folder = FakeConverter(": > \"$d/ran\"\n: > \"$out\"\n");
    const QString path = m_dir->filePath(QStringLiteral("clip.mp3"));
    CDownloadThread* job = Start(m_server->Url("/slow"), path, OutputFormat::Mp3, folder);
    // Cell 3 is Downloaded: once it is past 0KB while the status still says Downloading, the
    // cancel lands mid-transfer.
    QTRY_VERIFY_WITH_TIMEOUT(
        Cells(job).value(3) != "0KB" && Cells(job).constFirst() == "Downloading", kTimeoutMs);
    job->Cancel();
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kTimeoutMs);
    // A cancelled job loses its row.
    QCOMPARE(m_rows->FindJobRow(job), -1);
    // The converter would have left the ran mark; its absence shows it never started.
    QVERIFY(!QFile::exists(folder + "/ran"));
    const QByteArray partial = ReadWholeFile(path + ".flv");
    // The part already fetched stays on disk, shorter than the whole.
    QVERIFY(!partial.isEmpty() && partial.size() < m_flv.size());
}

void TestConversion::formatOutsideTheRangeUsesXvid()
{
    // Writes each argument it gets on a line of its own into args, and an empty output file.
    const QString folder =
        FakeConverter("for a; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n: > \"$out\"\n");
    // The spaces and quotes in the name must reach the converter unchanged, as one argument each.
    const QString path = m_dir->filePath(QStringLiteral("a \"b\" c.avi"));
    // A value the command never produces.
    CDownloadThread* started =
        Start(m_server->Url("/get_video"), path, static_cast<OutputFormat>(42), folder);
    QTRY_VERIFY_WITH_TIMEOUT(started->HasEnded(), kTimeoutMs);
    QVERIFY2(started->Succeeded(), qPrintable(started->ErrorText()));
    QStringList arguments =
        QString::fromUtf8(ReadWholeFile(folder + "/args")).split(u'\n', Qt::SkipEmptyParts);
    // The converter writes beside the target under another name that keeps the extension, from
    // which it takes the output format; the file takes the target's name once converted.
    const QFileInfo output(arguments.takeLast());
    QCOMPARE(output.absolutePath(), QFileInfo(path).absolutePath());
    QCOMPARE(output.suffix(), QStringLiteral("avi"));
    QVERIFY(output.fileName() != QFileInfo(path).fileName());
    // The rest must be exactly the xvid arguments, with the downloaded file as input.
    QCOMPARE(arguments,
             (QStringList{"-i", path + ".flv", "-y", "-vcodec", "xvid", "-qscale", "7", "-s",
                          "320x240", "-b", "200", "-ar", "22050", "-ab", "64", "-ac", "2"}));
    QCOMPARE(Files(), QStringList{QFileInfo(path).fileName()});
}

void TestConversion::longestTargetNameConverts_data()
{
    // Names of 251 bytes: with ".flv" the intermediate file's name is as long as a name can be.
    QTest::addColumn<QString>("name");
    // 247 one-byte characters plus ".mp3" make 251 bytes.
    QTest::newRow("one byte a character") << QString(247, u'a') + ".mp3";
    // 123 characters of two bytes each, 246, plus "a.mp3" make 251.
    QTest::newRow("two bytes a character") << QString(123, u'\u00e9') + "a.mp3";
    // Each x becomes the same four bytes: 61 times 4 is 244, plus "abc.mp3" makes 251.
    QTest::newRow("four bytes a character")
        << QString::fromUtf8(QByteArray(61, 'x').replace("x", "\xf0\x9f\x8e\xac")) + "abc.mp3";
}

void TestConversion::longestTargetNameConverts()
{
    QFETCH(QString, name);
    // Checks the arithmetic of the row before relying on it.
    QCOMPARE(name.toUtf8().size(), 251);
    const QString folder = FakeConverter("echo converted > \"$out\"\n");
    const QString path = m_dir->filePath(name);
    CDownloadThread* job = Start(m_server->Url("/get_video"), path, OutputFormat::Mp3, folder);
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kTimeoutMs);
    QVERIFY2(job->Succeeded(), qPrintable(job->ErrorText()));
    QCOMPARE(ReadWholeFile(path), QByteArray("converted\n"));
    QCOMPARE(Files(), QStringList{name});
}

void TestConversion::sessionDestroyedWhileConverting()
{
    // Records its process id, writes part of an output file, announces a minute, then becomes
    // sleep through exec, so the recorded id is still the converter's while it waits.
    const QString folder = FakeConverter("echo $$ > \"$d/pid\"\necho half > \"$out\"\n"
                                         "echo 'Duration: 00:01:00.00, x'\nexec sleep 60\n");
    const QString path = m_dir->filePath(QStringLiteral("clip.mp3"));
    auto jobs = std::make_unique<CDownloadJobs>();
    const QPointer<CDownloadThread> job =
        StartJob(*jobs, m_server->Url("/get_video"), path, OutputFormat::Mp3, folder);
    QTRY_COMPARE_WITH_TIMEOUT(JobCells(*jobs->Rows(), job).constFirst(),
                              QStringLiteral("Converting"), kTimeoutMs);
    const QByteArray pid = ReadWholeFile(folder + "/pid").trimmed();
    QVERIFY(!pid.isEmpty());
    // The script wrote its output, yet the target does not exist, so the converter writes under
    // another name.
    QVERIFY(!QFile::exists(path));

    jobs.reset();
    // Destroying the session destroyed the job too, which empties the QPointer.
    QVERIFY(job.isNull());
    // No /proc entry for that id means the converter process no longer runs.
    QVERIFY(!QFile::exists("/proc/" + QString::fromLatin1(pid)));
    QCOMPARE(ReadWholeFile(path + ".flv"), m_flv);
    // Only the download is left; the part the converter wrote is gone.
    QCOMPARE(Files(), QStringList{"clip.mp3.flv"});
}

void TestConversion::retryConvertsWithoutFetchingAgain()
{
    // Fails the first time with a last word of its own, converts the second.
    const QString folder = FakeConverter("if [ ! -e \"$d/tried\" ]; then : > \"$d/tried\"\n"
                                         "  echo 'frame= 1 time=1.00 bitrate=1'\n"
                                         "  printf 'Unknown encoder for this output\\r\\n'\n"
                                         "  exit 1\nfi\necho converted > \"$out\"\n");
    const QString path = m_dir->filePath(QStringLiteral("clip.mp3"));
    CDownloadJobs jobs;
    const QPointer<CDownloadThread> job =
        StartJob(jobs, m_server->Url("/get_video"), path, OutputFormat::Mp3, folder);
    CDownloadListModel& rows = *jobs.Rows();
    QTRY_VERIFY_WITH_TIMEOUT(job->HasEnded(), kTimeoutMs);
    const int row = rows.FindJobRow(job);
    QCOMPARE(JobCells(rows, job).constFirst(), QStringLiteral("Failed"));
    // The reason quotes the converter's exit status and the last line it wrote.
    const QString tip =
        rows.index(row, CDownloadListModel::Status).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.endsWith("exit status 1: Unknown encoder for this output"), qPrintable(tip));
    QCOMPARE(ReadWholeFile(path + ".flv"), m_flv);
    // The number of requests after the first run; the retry must not add to it.
    const qsizetype fetched = m_server->Requests().size();

    // The failed row must be retryable before Restart is asked to run it again.
    QVERIFY(rows.CanRetry(row));
    jobs.Restart({row});
    QTRY_VERIFY_WITH_TIMEOUT(!rows.IsRunning(row), kTimeoutMs);
    QCOMPARE(RowCells(rows, row).mid(0, 2), (QStringList{"Completed", "100%"}));
    QCOMPARE(ReadWholeFile(path), QByteArray("converted\n"));
    // The same count as before the retry: the kept download was converted without being fetched
    // again.
    QCOMPARE(m_server->Requests().size(), fetched);
    // After the retry succeeds, only the converted target is left.
    QCOMPARE(Files(), QStringList{"clip.mp3"});
}

QTEST_MAIN(TestConversion)
#include "tst_conversion.moc"
