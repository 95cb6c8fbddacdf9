/*
 * Records each report a job makes as one text line under a mutex, so that a job's thread can
 * report while the test's thread reads; Reports, Kinds and ElapsedTimes each take a copy under the
 * same lock and then work on the copy unlocked.
 */
#include "tests/support/recordingrows.h"

void CRecordingRows::Add(QString line)
{
    std::lock_guard lock(m_mutex);
    m_reports << std::move(line);
}

void CRecordingRows::ShowDownloadProgress(const CDownloadThread*, quint64 total, quint64 received,
                                          quint32 elapsedMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_elapsed << elapsedMs;
    }
    Add(QStringLiteral("progress %1 %2").arg(total).arg(received));
}

void CRecordingRows::ShowDownloadCompleted(const CDownloadThread*)
{
    Add(QStringLiteral("completed"));
}

void CRecordingRows::ShowConversionQueued(const CDownloadThread*)
{
    Add(QStringLiteral("queued"));
}

void CRecordingRows::ShowConversionProgress(const CDownloadThread*, quint32 total, quint32 current)
{
    Add(QStringLiteral("converting %1 %2").arg(total).arg(current));
}

void CRecordingRows::ShowConversionCompleted(const CDownloadThread*)
{
    Add(QStringLiteral("converted"));
}

void CRecordingRows::ShowFailed(const CDownloadThread*, const QString& reason)
{
    Add(QStringLiteral("failed ") + reason);
}

void CRecordingRows::ShowPaused(const CDownloadThread*)
{
    Add(QStringLiteral("paused"));
}

void CRecordingRows::ShowMerging(const CDownloadThread*)
{
    Add(QStringLiteral("merging"));
}

void CRecordingRows::RemoveJobRow(const CDownloadThread*)
{
    Add(QStringLiteral("removed"));
}

QStringList CRecordingRows::Reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

QStringList CRecordingRows::Kinds() const
{
    QStringList kinds;
    for (const QString& report : Reports()) {
        // The kind is the first word of a line: "progress 10 5" gives "progress". A kind is
        // written again when it comes back after another one, so progress, completed, progress
        // keeps all three.
        const QString kind = report.section(u' ', 0, 0);
        if (kinds.isEmpty() || kinds.constLast() != kind)
            kinds << kind;
    }
    return kinds;
}

QList<quint32> CRecordingRows::ElapsedTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}
