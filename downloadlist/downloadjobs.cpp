#include "downloadlist/downloadjobs.h"

#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/downloadliststore.h"
#include "engine/downloadthread.h"

#include <QPointer>

CDownloadJobs::CDownloadJobs(QObject* parent) : QObject(parent)
{
    m_pModel = new CDownloadListModel(this);
    connect(m_pModel, &CDownloadListModel::jobRowsRemoved, this, [this] {
        ReleaseFinishedJobs();
        ScheduleSave();
    });
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &CDownloadJobs::SaveList);
}

CDownloadJobs::~CDownloadJobs()
{
    // Workers report into the rows; none may run once they are gone.
    StopAll();
    // A save still waiting, or a job that ended just now and was not heard of yet: written here,
    // after the write that runs, whose news would come too late.
    JoinSaver();
    if (m_store) {
        const QList<CDownloadRecord> records = m_pModel->Records();
        if (records != m_saved)
            m_store->Save(records);
    }
    m_jobs.clear();
}

void CDownloadJobs::KeepListIn(const QString& path)
{
    JoinSaver();
    m_store = std::make_unique<CDownloadListStore>(path);
    for (const CDownloadRecord& record : m_store->Load())
        m_pModel->AddRecord(record);
    m_saved = m_pModel->Records();
}

void CDownloadJobs::ScheduleSave()
{
    if (m_store && !m_saveTimer.isActive())
        m_saveTimer.start();
}

void CDownloadJobs::SaveList()
{
    if (!m_store)
        return;
    if (m_bSaving) {
        m_bSaveAgain = true;
        return;
    }
    QList<CDownloadRecord> records = m_pModel->Records();
    // Progress reports change nothing here: the file is written only when a row came to an end.
    if (records == m_saved)
        return;
    JoinSaver();
    m_bSaving = true;
    m_saver = std::thread([this, store = m_store.get(), records = std::move(records)]() mutable {
        const bool saved = store->Save(records);
        // Heard on the session's thread; not at all once the session is gone.
        QMetaObject::invokeMethod(
            this,
            [this, saved, records = std::move(records)]() mutable {
                OnListSaved(saved, std::move(records));
            },
            Qt::QueuedConnection);
    });
}

void CDownloadJobs::OnListSaved(bool saved, QList<CDownloadRecord> records)
{
    JoinSaver();
    m_bSaving = false;
    if (saved)
        m_saved = std::move(records);
    if (m_bSaveAgain) {
        m_bSaveAgain = false;
        SaveList();
    }
}

void CDownloadJobs::JoinSaver()
{
    if (m_saver.joinable())
        m_saver.join();
}

CDownloadThread* CDownloadJobs::Adopt(std::unique_ptr<CDownloadThread> job)
{
    job->m_pOutputWnd = m_pModel;
    // Queued: the thread's end is heard on this thread, after the job's last report.
    connect(
        job.get(), &QThread::finished, this,
        [this, ended = QPointer<CDownloadThread>(job.get())] {
            if (ended)
                OnJobEnded(ended);
        },
        Qt::QueuedConnection);
    m_jobs.push_back(std::move(job));
    return m_jobs.back().get();
}

void CDownloadJobs::OnJobEnded(CDownloadThread* job)
{
    const int row = m_pModel->FindJobRow(job);
    if (row >= 0 && !m_pModel->IsRunning(row)) {
        const CDownloadRecord record = m_pModel->RecordOf(row);
        emit jobEnded(record.params.path, record.state);
    }
    ScheduleSave();
    ReleaseFinishedJobs();
}

QList<QByteArray> CDownloadJobs::CookiesFor(const QString& url) const
{
    return m_cookieSource ? m_cookieSource(url) : QList<QByteArray>();
}

CDownloadParams CDownloadJobs::WithCookies(CDownloadParams params) const
{
    params.cookies.clear();
    if (params.sendsTabCookies && m_cookieSource)
        params.cookies = m_cookieSource(params.url);
    return params;
}

CDownloadThread* CDownloadJobs::Start(const CDownloadParams& params, const QString& name)
{
    CDownloadThread* job = Adopt(std::make_unique<CDownloadThread>(WithCookies(params)));
    // The row holds the value the job was made from, its converter folder worked out.
    m_pModel->AddJobRow(job, name, job->Params());
    Begin(job);
    emit started();
    return job;
}

void CDownloadJobs::Restart(const QList<int>& rows)
{
    for (const int row : rows) {
        // A job reports its end a moment before its run returns: until then it is its row's.
        if ((!m_pModel->CanResume(row) && !m_pModel->CanRetry(row)) || m_pModel->IsRunning(row))
            continue;
        // A job that has ended runs no more: the download starts again in a job of its own,
        // made from what the row holds, with what the ended job left in the file. A row without
        // an address has nothing to fetch.
        const CDownloadParams params = m_pModel->RecordOf(row).params;
        if (params.url.isEmpty())
            continue;
        CDownloadThread* job = Adopt(std::make_unique<CDownloadThread>(WithCookies(params)));
        m_pModel->RestartRow(row, job);
        Begin(job);
    }
    // The jobs the rows held before are no row's any more.
    ReleaseFinishedJobs();
}

int CDownloadJobs::Pause(const QList<int>& rows)
{
    int asked = 0;
    for (const int row : rows) {
        if (!m_pModel->CanPause(row))
            continue;
        if (CDownloadThread* job = m_pModel->JobOf(row)) {
            job->Pause();
            ++asked;
        }
    }
    return asked;
}

int CDownloadJobs::Cancel(const QList<int>& rows)
{
    const QList<CDownloadThread*> marked = m_pModel->MarkCancelling(rows);
    // Before the views are told: telling them may let go rows, and then jobs, that have ended.
    for (CDownloadThread* job : marked)
        job->Cancel();
    m_pModel->Refresh();
    return int(marked.size());
}

void CDownloadJobs::CancelAll()
{
    QList<int> all;
    for (int i = 0; i < m_pModel->rowCount(); ++i)
        all << i;
    Cancel(all);
}

void CDownloadJobs::StopAll()
{
    for (const auto& job : m_jobs)
        job->RequestStop();
    for (const auto& job : m_jobs)
        job->wait();
}

void CDownloadJobs::Begin(CDownloadThread* job)
{
    // A job the system gave no thread has ended already, and no thread will say so.
    if (!job->Begin())
        QMetaObject::invokeMethod(
            this,
            [this, ended = QPointer<CDownloadThread>(job)] {
                if (ended)
                    OnJobEnded(ended);
            },
            Qt::QueuedConnection);
}

void CDownloadJobs::ReleaseFinishedJobs()
{
    std::erase_if(m_jobs, [this](const std::unique_ptr<CDownloadThread>& job) {
        return job->HasEnded() && m_pModel->FindJobRow(job.get()) < 0;
    });
}
