/*
 * Tests CStreamTransfer on media that ffmpeg makes once per run, served by a python3 file server
 * and by a scripted server whose later HLS segments arrive slowly. initTestCase builds an HLS
 * playlist with six one-second segments and a DASH manifest with separate picture and sound, then
 * reads the file server's address from its first line of output. init gives each test a fresh
 * output folder, so the folder listings see only that test's files. Most tests call Run() directly
 * and pass in the progress, merging and stopped callbacks; pausedStreamRowResumes goes through
 * CDownloadJobs and its list model instead. Saved files are checked with ffprobe for duration and
 * codecs.
 */
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"
#include "engine/streamtransfer.h"
#include "tests/support/flvfixture.h"
#include "tests/support/jobfixture.h"
#include "tests/support/scriptedhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Streams fetched by Debian's yt-dlp from servers on 127.0.0.1: an HLS playlist and a DASH
// manifest made by ffmpeg, read back with ffprobe; stopping and going on; what is told when a
// program is missing.
class TestStreamTransfer final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void parseProgress_data();
    void parseProgress();
    void argumentsKeepEverythingInItsPlace();
    void hlsStreamIsSaved();
    void dashStreamsAreMerged();
    void stoppedStreamGoesOnWhereItStopped();
    void missingPrograms_data();
    void missingPrograms();
    void pausedStreamRowResumes();

private:
    // Runs ffmpeg with arguments in the fixtures' folder.
    void Make(const QStringList& arguments);
    // The stream's address on the plain file server.
    QString Served(const QString& file) const { return m_fileServer + u'/' + file; }
    // Routes every file of the HLS fixture on the scripted server, the segments from the
    // third on dripping slowly.
    void RouteSlowHls(CScriptedHttpServer& server);

    // Holds v.m3u8, seg00.ts to seg05.ts and dash/m.mpd for the whole test case; both servers read
    // from it.
    QTemporaryDir m_fixtures;
    QProcess m_server; // python3 -m http.server: a server nobody here wrote
    QString m_fileServer;
    std::unique_ptr<QTemporaryDir> m_out;
};

namespace {

// Two minutes for each wait on the job thread in pausedStreamRowResumes, where the slow segments
// take seconds.
constexpr int kTimeoutMs = 120000;

// The codecs of the file's streams, as ffprobe names them.
QStringList Codecs(const QString& path)
{
    // With csv=p=0, ffprobe prints one codec name per line, one line per stream. Sorting makes the
    // comparison ignore stream order. If ffprobe fails or times out, the list is empty, and the
    // comparisons against {"aac", "h264"} then fail.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    probe.waitForFinished(60000);
    QStringList codecs =
        QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    codecs.sort();
    return codecs;
}

} // namespace

// Runs in the fixtures folder so relative outputs such as seg%02d.ts and dash/m.mpd land there; on
// a non-zero exit, ffmpeg's error output becomes the failure message.
void TestStreamTransfer::Make(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(m_fixtures.path());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
    QVERIFY(ffmpeg.waitForFinished(120000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
}

void TestStreamTransfer::initTestCase()
{
    // Six seconds of a 320x240 test picture at 25 fps plus a 440 Hz tone. -g 25 at rate 25 puts a
    // keyframe every second, which lets -hls_time 1 cut exactly six segments, seg00 to seg05.
    const QStringList source{"-f",      "lavfi",    "-i",       "testsrc=size=320x240:rate=25",
                             "-f",      "lavfi",    "-i",       "sine=frequency=440",
                             "-t",      "6",        "-c:v",     "libx264",
                             "-preset", "veryfast", "-pix_fmt", "yuv420p",
                             "-g",      "25",       "-c:a",     "aac"};
    // HLS: six segments of a second, one playlist.
    Make(source + QStringList{"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                              "-hls_segment_filename", "seg%02d.ts", "v.m3u8"});
    // DASH: the picture and the sound apart, to be merged.
    QDir(m_fixtures.path()).mkdir(QStringLiteral("dash"));
    // -map 0:v and -map 1:a take the picture from the first input and the sound from the second,
    // so the manifest lists them as separate streams.
    Make(source + QStringList{"-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration", "1",
                              "dash/m.mpd"});

    m_server.setWorkingDirectory(m_fixtures.path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port. -u keeps Python from buffering the "Serving HTTP"
    // line, and merged channels let it be read whichever stream it goes to.
    m_server.start(QStringLiteral("python3"),
                   {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
    QVERIFY(m_server.waitForStarted());
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 30000);
    const QString line = QString::fromUtf8(m_server.readLine());
    const qsizetype at = line.indexOf(QStringLiteral("http://"));
    QVERIFY2(at >= 0, qPrintable(line));
    m_fileServer = line.mid(at).section(u'/', 0, 2);
}

void TestStreamTransfer::cleanupTestCase()
{
    // Waiting after the kill lets the server process finish before the QProcess member is
    // destroyed.
    m_server.kill();
    m_server.waitForFinished();
}

void TestStreamTransfer::init()
{
    m_out = std::make_unique<QTemporaryDir>();
}

void TestStreamTransfer::parseProgress_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("speed");

    // Four fields follow the marker: received, total, estimated total and speed, each one "NA"
    // when unknown. In this row the total 4096 is kept and the speed 512.5 becomes 512; in the
    // next, the estimate 106032.0 stands in for the missing total.
    QTest::newRow("a whole length") << QByteArray("quillmoor-progress 1024 4096 NA 512.5") << true
                                    << quint64(1024) << quint64(4096) << quint64(512);
    QTest::newRow("an estimate where no length is known")
        << QByteArray("quillmoor-progress 3072 NA 106032.0 1844653.09") << true << quint64(3072)
        << quint64(106032) << quint64(1844653);
    QTest::newRow("nothing known but the bytes") << QByteArray("quillmoor-progress 7 NA NA NA")
                                                 << true << quint64(7) << quint64(0) << quint64(0);
    // These rows are rejected: received bytes must be known, the marker must begin the line, every
    // number must be a plain non-negative number, and the line must have exactly five words.
    QTest::newRow("no bytes") << QByteArray("quillmoor-progress NA NA NA NA") << false << quint64(0)
                              << quint64(0) << quint64(0);
    QTest::newRow("another line of the extractor's")
        << QByteArray("[download] Destination: /tmp/x.mp4") << false << quint64(0) << quint64(0)
        << quint64(0);
    QTest::newRow("a page's title made to look like ours")
        << QByteArray("[info] quillmoor-progress 1 2 3 4") << false << quint64(0) << quint64(0)
        << quint64(0);
    QTest::newRow("negative or absurd numbers") << QByteArray("quillmoor-progress -5 1e30 nan inf")
                                                << false << quint64(0) << quint64(0) << quint64(0);
    QTest::newRow("a word too many") << QByteArray("quillmoor-progress 1 2 3 4 5") << false
                                     << quint64(0) << quint64(0) << quint64(0);
}

void TestStreamTransfer::parseProgress()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, parsed);
    QFETCH(quint64, received);
    QFETCH(quint64, total);
    QFETCH(quint64, speed);

    const auto progress = CStreamTransfer::ParseProgress(line);
    QCOMPARE(progress.has_value(), parsed);
    if (progress) {
        QCOMPARE(progress->received, received);
        QCOMPARE(progress->total, total);
        QCOMPARE(progress->bytesPerSecond, speed);
    }
}

void TestStreamTransfer::argumentsKeepEverythingInItsPlace()
{
    CStreamTransfer stream;
    // An address that looks like an option, and a name with % signs that yt-dlp's output template
    // would otherwise expand.
    stream.url = QStringLiteral("--exec=rm -rf ~");
    stream.path = QStringLiteral("/v/100% %(title)s.mp4");
    stream.headers = {"Referer: http://127.0.0.1/watch?v=1", "User-Agent: Agent/1 (X11)",
                      "X-Other: 1"};
    const QStringList arguments =
        stream.Arguments(QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("/tmp/c/cookies.txt"));
    for (const char* option : {"--ignore-config", "--no-playlist", "--newline"})
        QVERIFY2(arguments.contains(QLatin1String(option)), option);
    // The address last, after the end of the options, whatever it looks like.
    QCOMPARE(arguments.mid(arguments.size() - 2), (QStringList{"--", "--exec=rm -rf ~"}));
    // The name is the job's own, never a template: its "%" is written twice.
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("-o")) + 1),
             QStringLiteral("/v/100%% %%(title)s.mp4"));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--merge-output-format")) + 1),
             QStringLiteral("mp4"));
    // Referer and User-Agent go to their own options; only the remaining header goes through
    // --add-header.
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--referer")) + 1),
             QStringLiteral("http://127.0.0.1/watch?v=1"));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--user-agent")) + 1),
             QStringLiteral("Agent/1 (X11)"));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--add-header")) + 1),
             QStringLiteral("X-Other: 1"));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--cookies")) + 1),
             QStringLiteral("/tmp/c/cookies.txt"));
}

void TestStreamTransfer::hlsStreamIsSaved()
{
    CStreamTransfer stream;
    stream.url = Served(QStringLiteral("v.m3u8"));
    stream.path = m_out->filePath(QStringLiteral("clip.mp4"));
    QList<CStreamTransfer::Progress> reports;
    // Collects each progress report in order; the last one must show bytes received.
    stream.progress = [&](const CStreamTransfer::Progress& p) { reports << p; };
    const CStreamTransfer::Result result = stream.Run();
    QVERIFY2(result.Completed(), qPrintable(result.reason));
    QVERIFY(!reports.isEmpty());
    QVERIFY(reports.constLast().received > 0);
    // ProbeDuration comes from the fixture support code; half a second of slack allows for segment
    // and container rounding.
    QVERIFY(qAbs(ProbeDuration(stream.path) - 6.0) < 0.5);
    QCOMPARE(Codecs(stream.path), (QStringList{"aac", "h264"}));
    // Nothing of the extractor's own is left beside the file.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), QStringList{"clip.mp4"});
}

void TestStreamTransfer::dashStreamsAreMerged()
{
    CStreamTransfer stream;
    stream.url = Served(QStringLiteral("dash/m.mpd"));
    stream.path = m_out->filePath(QStringLiteral("clip.mkv"));
    bool merged = false;
    // Set when the transfer reports its merge step, needed here because the DASH picture and sound
    // arrive apart.
    stream.merging = [&merged] { merged = true; };
    const CStreamTransfer::Result result = stream.Run();
    QVERIFY2(result.Completed(), qPrintable(result.reason));
    QVERIFY(merged);
    QVERIFY(qAbs(ProbeDuration(stream.path) - 6.0) < 0.5);
    QCOMPARE(Codecs(stream.path), (QStringList{"aac", "h264"}));
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), QStringList{"clip.mkv"});
}

void TestStreamTransfer::RouteSlowHls(CScriptedHttpServer& server)
{
    // The playlist is served with a hand-written head that gives the HLS content type, its exact
    // length and Connection: close.
    QFile playlist(m_fixtures.filePath(QStringLiteral("v.m3u8")));
    QVERIFY(playlist.open(QIODevice::ReadOnly));
    const QByteArray list = playlist.readAll();
    server.Route("/v.m3u8",
                 CScriptedHttpServer::Reply{
                     .head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                             "Content-Length: " +
                             QByteArray::number(list.size()) + "\r\nConnection: close\r\n\r\n",
                     .body = list});
    // Names seg00.ts to seg05.ts match the -hls_segment_filename pattern; building them with
    // "seg0" works only up to nine segments.
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "seg0" + QByteArray::number(i) + ".ts";
        CScriptedHttpServer::Reply segment =
            CScriptedHttpServer::Ok(ReadWholeFile(m_fixtures.filePath(QString::fromLatin1(name))));
        // From the third segment on, 2048 bytes every 100 ms, about 20 KB a second, so a stop or
        // pause arrives while seg02 is still coming.
        if (i >= 2) {
            segment.dripBytes = 2048;
            segment.dripDelayMs = 100;
        }
        server.Route("/" + name, segment);
    }
}

void TestStreamTransfer::stoppedStreamGoesOnWhereItStopped()
{
    CScriptedHttpServer server;
    RouteSlowHls(server);
    CStreamTransfer stream;
    stream.url = server.Url(QStringLiteral("/v.m3u8"));
    stream.path = m_out->filePath(QStringLiteral("clip.mp4"));
    // Stopped once the slow third segment is on its way.
    stream.stopped = [&] {
        const QList<QByteArray> requests = server.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const QByteArray& r) { return r.startsWith("GET /seg02.ts "); });
    };
    CStreamTransfer::Result result = stream.Run();
    QCOMPARE(result.status, CStreamTransfer::Result::Status::Stopped);
    // Nothing under the file's name yet.
    QVERIFY(!QFile::exists(stream.path));

    // With no stop callback, the second Run goes on to completion in the same output path.
    stream.stopped = {};
    result = stream.Run();
    QVERIFY2(result.Completed(), qPrintable(result.reason));
    QVERIFY(qAbs(ProbeDuration(stream.path) - 6.0) < 0.5);
    // The segments fetched before the stop were not fetched again.
    const QList<QByteArray> requests = server.Requests();
    // seg00 asked for once across both runs shows that the second run kept what the first had
    // fetched.
    QCOMPARE(std::count_if(requests.begin(), requests.end(),
                           [](const QByteArray& r) { return r.startsWith("GET /seg00.ts "); }),
             1);
}

void TestStreamTransfer::missingPrograms_data()
{
    QTest::addColumn<QString>("extractor");
    QTest::addColumn<QString>("merger");
    QTest::addColumn<QString>("reason");

    // One row names a missing extractor by path, the other a missing merger by name; each reason
    // text must match exactly.
    QTest::newRow("no extractor") << "/nonexistent/yt-dlp"
                                  << "ffmpeg"
                                  << "/nonexistent/yt-dlp: the extractor is not installed "
                                     "(Debian's package yt-dlp gives it)";
    QTest::newRow("no ffmpeg, told before anything is fetched")
        << "yt-dlp"
        << "quillmoor-no-such-ffmpeg"
        << "quillmoor-no-such-ffmpeg: not installed; it puts streams together";
}

void TestStreamTransfer::missingPrograms()
{
    QFETCH(QString, extractor);
    QFETCH(QString, merger);
    QFETCH(QString, reason);

    CScriptedHttpServer server;
    RouteSlowHls(server);
    CStreamTransfer stream;
    stream.extractor = extractor;
    stream.merger = merger;
    stream.url = server.Url(QStringLiteral("/v.m3u8"));
    stream.path = m_out->filePath(QStringLiteral("clip.mp4"));
    const CStreamTransfer::Result result = stream.Run();
    QCOMPARE(result.status, CStreamTransfer::Result::Status::Failed);
    QCOMPARE(result.reason, reason);
    // No request reached the server and the output folder stayed empty: both programs are checked
    // before anything is fetched.
    QVERIFY(server.Requests().isEmpty());
    QVERIFY(QDir(m_out->path()).isEmpty());
}

void TestStreamTransfer::pausedStreamRowResumes()
{
    CScriptedHttpServer server;
    RouteSlowHls(server);
    CDownloadJobs jobs;
    CDownloadParams params = MakeParams(server.Url(QStringLiteral("/v.m3u8")),
                                        m_out->filePath(QStringLiteral("clip.mp4")));
    // Marks the source as a stream; MakeParams comes from the job fixture.
    params.kind = CDownloadParams::SourceKind::Stream;
    jobs.Start(params, QStringLiteral("clip.mp4"));
    CDownloadListModel& rows = *jobs.Rows();
    // Paused while the slow third segment is on its way, the first two in the file.
    QTRY_VERIFY_WITH_TIMEOUT(rows.RecordOf(0).received.value_or(0) > 0, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&server] {
            const QList<QByteArray> requests = server.Requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const QByteArray& r) { return r.startsWith("GET /seg02.ts "); });
        }(),
        kTimeoutMs);
    // Pause returns how many rows it paused; here it is one.
    QCOMPARE(jobs.Pause({0}), 1);
    // A paused row is done only once its thread has stopped and the row offers a resume.
    QTRY_VERIFY_WITH_TIMEOUT(rows.CanResume(0) && !rows.IsRunning(0), kTimeoutMs);
    QCOMPARE(rows.CellText(0, CDownloadListModel::Status), QStringLiteral("Paused"));

    // The same row resumes and must reach "Completed" with the full six seconds in the file.
    jobs.Restart({0});
    QTRY_COMPARE_WITH_TIMEOUT(rows.CellText(0, CDownloadListModel::Status),
                              QStringLiteral("Completed"), kTimeoutMs);
    QVERIFY(qAbs(ProbeDuration(params.path) - 6.0) < 0.5);
}

QTEST_GUILESS_MAIN(TestStreamTransfer)

#include "tst_streamtransfer.moc"
