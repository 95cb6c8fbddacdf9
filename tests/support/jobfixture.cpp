/*
 * Builds the download parameters and jobs that tests use, starts a job either through a session or
 * straight into a list model, and reads back what tests compare: a row's cells, a file's bytes and
 * a patterned body.
 */
#include "tests/support/jobfixture.h"

#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"

#include <QFile>
#include <QFileInfo>

CDownloadParams MakeParams(const QString& url, const QString& path, OutputFormat format,
                           const QString& converterFolder)
{
    CDownloadParams params;
    params.url = url;
    params.path = path;
    params.format = format;
    params.converterFolder = converterFolder;
    return params;
}

std::unique_ptr<CDownloadThread> MakeJob(const QString& url, const QString& path,
                                         OutputFormat format, const QString& converterFolder)
{
    return std::make_unique<CDownloadThread>(MakeParams(url, path, format, converterFolder));
}

QPointer<CDownloadThread> StartJob(CDownloadJobs& jobs, const QString& url, const QString& path,
                                   OutputFormat format, const QString& converterFolder)
{
    return jobs.Start(MakeParams(url, path, format, converterFolder), QFileInfo(path).fileName());
}

// The report target is set and the row added before Begin, so whatever the job reports once it
// runs already has its row in rows.
void StartJob(CDownloadListModel& rows, CDownloadThread& job)
{
    job.m_pOutputWnd = &rows;
    rows.AddJobRow(&job, QFileInfo(job.Params().path).fileName(), job.Params());
    job.Begin();
}

QStringList RowCells(const CDownloadListModel& rows, int row)
{
    QStringList cells;
    // Takes every column number from Status through Speed, so the cells come in the model's column
    // order.
    for (int c = CDownloadListModel::Status; c <= CDownloadListModel::Speed; ++c)
        cells << rows.CellText(row, c);
    return cells;
}

QStringList JobCells(const CDownloadListModel& rows, const CDownloadThread* job)
{
    return RowCells(rows, rows.FindJobRow(job));
}

QByteArray Pattern(qsizetype size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // With first 'A': byte 0 is 'A', byte 1 is 'H', byte 26 is 'A' again; the i / 251 term adds
    // one from byte 251 on, which makes it 'Q' where the steps of 7 alone give 'P'.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(first + (i * 7 + i / 251) % 26);
    return bytes;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    // An empty file and an unreadable one both give empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
