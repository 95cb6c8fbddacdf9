// Writes two kept lists in turn, for ever, into one file: one of N rows, one of N + 1. Says
// "saved" once the first is written. The test that runs it kills it at any moment and reads
// what is left.
#include "downloadlist/downloadliststore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: liststorewriter PATH ROWS\n", stderr);
        return 2;
    }
    QList<CDownloadRecord> rows;
    for (int i = 0; i <= arguments[2].toInt(); ++i) {
        CDownloadRecord record;
        record.name = QStringLiteral("Clip %1 - the harbour at dawn.flv").arg(i);
        record.params.url = QStringLiteral("http://127.0.0.1:1/get_video?video_id=%1").arg(i);
        record.params.path = QStringLiteral("/home/viewer/Videos/") + record.name;
        record.state = RowState::DownloadCompleted;
        record.percent = 100;
        record.total = record.received = quint64(i) * 1000;
        rows << record;
    }
    const QList<CDownloadRecord> fewer = rows.mid(0, rows.size() - 1);
    CDownloadListStore store(arguments[1]);
    for (bool first = true;; first = false) {
        QString error;
        if (!store.Save(fewer, &error) || !store.Save(rows, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (first) {
            std::puts("saved");
            std::fflush(stdout);
        }
    }
}
