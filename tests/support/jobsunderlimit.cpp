// Starts many downloads at once in a process allowed few file descriptors, as a program that
// runs out of them would, and says how each ended: "completed N failed M" and the first reason
// a job failed for. Ends normally whatever the jobs met.
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadparams.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: jobsunderlimit URL FOLDER COUNT DESCRIPTORS\n", stderr);
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = rlim_t(arguments[4].toULong());
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    CDownloadJobs jobs;
    const int count = arguments[3].toInt();
    for (int i = 0; i < count; ++i) {
        CDownloadParams params;
        params.url = arguments[1];
        params.path = arguments[2] + QStringLiteral("/job%1.flv").arg(i);
        jobs.Start(params, QStringLiteral("job%1.flv").arg(i));
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        CDownloadListModel& rows = *jobs.Rows();
        int completed = 0;
        int failed = 0;
        QString reason;
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.IsRunning(row))
                return;
            const CDownloadRecord record = rows.RecordOf(row);
            completed += record.state == RowState::DownloadCompleted ? 1 : 0;
            failed += record.state == RowState::Failed ? 1 : 0;
            if (reason.isEmpty())
                reason = record.reason;
        }
        std::printf("completed %d failed %d\n%s\n", completed, failed, qPrintable(reason));
        app.quit();
    });
    poll.start(50);
    return app.exec();
}
