// Throughput of one download job against curl on the same local server, and how late a 10 ms
// timer on the user-interface thread fires while eight jobs run. Not a test: it prints figures.

#include "downloadlist/downloadjobs.h"
#include "downloadlist/outputwnd.h"
#include "engine/downloadthread.h"
#include "tests/support/scriptedhttpserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The size of /big.flv, which both curl and the job fetch in each round. Each round fails unless
// exactly this many bytes land in the file.
constexpr qint64 kTransferBytes = 512 * kMiB;
constexpr qint64 kLoadBytes = 128 * kMiB;
constexpr int kRounds = 3;
constexpr int kLoadJobs = 8;

// Takes a copy and sorts it, then picks the element at index size/2. With kRounds = 3 that is
// index 1, the middle ratio.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MiBPerSecond(qint64 bytes, qint64 ns)
{
    // For example, 512 MiB in 2e9 ns gives 256 MiB/s.
    return double(bytes) / double(kMiB) / (double(ns) / 1e9);
}

// Runs the event loop until every job has ended, calling tick every 10 ms when given.
void RunJobs(CDownloadJobs& session, const QString& url, const QStringList& paths)
{
    std::vector<CDownloadThread*> jobs;
    for (const QString& path : paths) {
        CDownloadParams params;
        params.url = url;
        params.path = path;
        jobs.push_back(session.Start(params, path));
    }
    QEventLoop loop;
    QTimer poll;
    // The end is only noticed at the next 5 ms tick, so a measured time may include up to one poll
    // interval after the last job ended.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::all_of(jobs.begin(), jobs.end(), [](auto* j) { return j->HasEnded(); }))
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

qint64 CurlRound(const QString& url, const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    // The time includes starting the curl process, not just the transfer.
    curl.start(QStringLiteral("curl"), {"-s", "-o", path, url});
    curl.waitForFinished(-1);
    const qint64 ns = clock.nsecsElapsed();
    // A nonzero exit or a short file ends the program, so no ratio is ever printed from a partial
    // transfer.
    if (curl.exitCode() != 0 || QFileInfo(path).size() != kTransferBytes)
        qFatal("curl failed: exit %d", curl.exitCode());
    return ns;
}

qint64 JobRound(const QString& url, const QString& path)
{
    // A fresh session and pane for every round, so each round starts with an empty list.
    CDownloadJobs session;
    COutputWnd pane(session);
    QElapsedTimer clock;
    clock.start();
    RunJobs(session, url, {path});
    const qint64 ns = clock.nsecsElapsed();
    if (QFileInfo(path).size() != kTransferBytes)
        qFatal("the job wrote %lld bytes", QFileInfo(path).size());
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CScriptedHttpServer server;
    server.SetConnectionNice(10);
    QByteArray pattern(kMiB, Qt::Uninitialized);
    // Fills the served megabyte with values from 0 to 250. For example, i = 2 gives 262 % 251 =
    // 11.
    for (qint64 i = 0; i < kMiB; ++i)
        pattern[i] = char(i * 131 % 251);
    server.Route("/big.flv", CScriptedHttpServer::Ok(pattern, kTransferBytes));
    server.Route("/load.flv", CScriptedHttpServer::Ok(pattern, kLoadBytes));
    // curl and the job write the same path in turn. It is removed after each, so the next writer
    // starts with no file.
    const QString path = dir.filePath(QStringLiteral("out.flv"));

    std::vector<double> ratios;
    for (int round = 1; round <= kRounds; ++round) {
        const double curl = MiBPerSecond(kTransferBytes, CurlRound(server.Url("/big.flv"), path));
        QFile::remove(path);
        const double ours = MiBPerSecond(kTransferBytes, JobRound(server.Url("/big.flv"), path));
        QFile::remove(path);
        // A ratio above 1 means the job was faster. For example, a job at 300 MiB/s against curl
        // at 250 MiB/s gives 1.20.
        ratios.push_back(ours / curl);
        std::printf("round %d: curl %.0f MiB/s, job %.0f MiB/s, ratio %.2f\n", round, curl, ours,
                    ours / curl);
        std::fflush(stdout);
    }

    // Lateness of a 10 ms timer while eight jobs report into one pane.
    std::vector<double> lateMs;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        // The time since the last tick minus the 10 ms interval, clamped at 0 so early ticks count
        // as on time. For example, 13.4 ms gives 3.4.
        lateMs.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0));
        // Restarting here makes each sample cover exactly one interval.
        sinceTick.restart();
    });
    {
        CDownloadJobs session;
        COutputWnd pane(session);
        pane.resize(900, 300);
        pane.show();
        QStringList paths;
        for (int i = 0; i < kLoadJobs; ++i)
            paths << dir.filePath(QStringLiteral("load%1.flv").arg(i));
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start(10);
        RunJobs(session, server.Url("/load.flv"), paths);
        tick.stop();
        std::printf("%d jobs of %lld MiB: %.0f MiB/s together, %zu timer ticks\n", kLoadJobs,
                    kLoadBytes / kMiB, MiBPerSecond(kLoadJobs * kLoadBytes, clock.nsecsElapsed()),
                    lateMs.size());
        for (const QString& p : paths)
            QFile::remove(p);
    }
    std::sort(lateMs.begin(), lateMs.end());
    // For 250 samples the index is 247. For 50 samples it is 49, the worst one. No samples gives
    // 0.
    const double p99 =
        lateMs.empty() ? 0.0 : lateMs[std::min(lateMs.size() - 1, lateMs.size() * 99 / 100)];

    std::printf("transfer ratio ours/curl: %.2f\n", Median(ratios));
    std::printf("ui timer p99 ms: %.1f\n", p99);
    return 0;
}
