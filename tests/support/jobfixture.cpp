#include "tests/support/jobfixture.h"

#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"

#include <QFile>
#include <QFileInfo>

CDownloadSpec MakeSpec(const QString& url, const QString& path, OutputFormat format,
                       const QString& converterFolder)
{
    CDownloadSpec spec;
    spec.url = url;
    spec.path = path;
    spec.format = format;
    spec.converterFolder = converterFolder;
    return spec;
}

std::unique_ptr<CDownloadThread> MakeJob(const QString& url, const QString& path,
                                         OutputFormat format, const QString& converterFolder)
{
    return std::make_unique<CDownloadThread>(MakeSpec(url, path, format, converterFolder));
}

QPointer<CDownloadThread> StartJob(CDownloadJobs& jobs, const QString& url, const QString& path,
                                   OutputFormat format, const QString& converterFolder)
{
    return jobs.Start(MakeSpec(url, path, format, converterFolder), QFileInfo(path).fileName());
}

void StartJob(CDownloadListModel& rows, CDownloadThread& job)
{
    job.m_pOutputWnd = &rows;
    rows.AddJobRow(&job, QFileInfo(job.Spec().path).fileName(), job.Spec());
    job.Begin();
}

QStringList RowCells(const CDownloadListModel& rows, int row)
{
    QStringList cells;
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
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(first + (i * 7 + i / 251) % 26);
    return bytes;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
