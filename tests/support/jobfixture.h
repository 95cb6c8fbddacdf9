#pragma once

#include "engine/outputformat.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

struct CDownloadParams;
class CDownloadJobs;
class CDownloadListModel;
class CDownloadThread;

// The download the Download Video command would start: Flv keeps the file as it is, the others
// convert; an empty converterFolder keeps the program's own.
CDownloadParams MakeParams(const QString& url, const QString& path,
                           OutputFormat format = OutputFormat::Flv,
                           const QString& converterFolder = {});
std::unique_ptr<CDownloadThread> MakeJob(const QString& url, const QString& path,
                                         OutputFormat format = OutputFormat::Flv,
                                         const QString& converterFolder = {});

// Starts the download in the session, named after its file, as the command does.
QPointer<CDownloadThread> StartJob(CDownloadJobs& jobs, const QString& url, const QString& path,
                                   OutputFormat format = OutputFormat::Flv,
                                   const QString& converterFolder = {});

// Starts the job reporting into rows without a session: its row is added first, as the session
// does. The caller keeps the job; destroying it stops the job and waits for it.
void StartJob(CDownloadListModel& rows, CDownloadThread& job);

// The job's Status, Progress, Size, Downloaded and Speed cells; empty texts once it has no row.
QStringList JobCells(const CDownloadListModel& rows, const CDownloadThread* job);
// The same cells of a row.
QStringList RowCells(const CDownloadListModel& rows, int row);

// A body of size bytes that no shift of it repeats soon, of letters from first on: a byte out
// of place shows.
QByteArray Pattern(qsizetype size, char first = 'A');

// A file's bytes; empty when it cannot be read.
QByteArray ReadWholeFile(const QString& path);
