#pragma once

#include "downloadlist/downloadrecord.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

#include <memory>
#include <thread>
#include <vector>

class CDownloadListModel;
class CDownloadListStore;
class CDownloadThread;

// The downloads of one program: it owns the running jobs, the rows they report into and the
// kept list, and is the one place that starts, restarts, pauses, cancels and stops them. Views
// read the rows and ask it to act; none of them touches a job. It keeps a job until its thread
// has ended and no row refers to it, and on destruction it stops the running ones and waits
// for them, so no worker outlives the rows.
class CDownloadJobs final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDownloadJobs)

public:
    // How long the kept list waits before it is written, gathering the rows that end meanwhile.
    static constexpr int kSaveDelayMs = 250;

    explicit CDownloadJobs(QObject* parent = nullptr);
    ~CDownloadJobs() override;

    CDownloadListModel* Rows() const { return m_pModel; }

    // Makes the job for params, adds its row ("Starting", name in File Name, params.path in Full
    // Path) and starts its thread, in that order, so that its first report finds the row.
    // Returns the job, which the session keeps until it has ended and has no row.
    CDownloadThread* Start(const CDownloadParams& params, const QString& name);
    // Starts the downloads of rows again into the same rows, each from the download its row
    // holds: Resume on a paused row, Retry on a failed one; other rows are left alone.
    void Restart(const QList<int>& rows);
    // Asks the jobs of rows whose transfer is starting or running to pause; a row reads
    // "Paused" once its transfer has stopped. Returns how many were asked.
    int Pause(const QList<int>& rows);
    // Cancels the transfers of rows that are starting or running: each row reads "Cancelling"
    // until its job has stopped and removed it. Returns how many were cancelled.
    int Cancel(const QList<int>& rows);
    // For the window's close: every transfer that is starting or running is cancelled.
    void CancelAll();
    // For the program's end: stops every job, its converter too, and waits for them. Their
    // rows are not touched any more.
    void StopAll();

    // Keeps the rows whose jobs came to an end (finished, failed, paused) in the file at path:
    // those kept there come back now, and the file follows every row that comes to an end or
    // leaves. A damaged file is set aside and the list starts empty.
    void KeepListIn(const QString& path);

    // Where the cookies of a download that is sent the browser's cookies come from: asked with
    // its address each time such a download starts or starts again, so that a row restored
    // from the kept list, or resumed after a new login, sends what the browser holds now.
    using CookieSource = std::function<QList<QByteArray>(const QString& url)>;
    void SetCookieSource(CookieSource source) { m_cookieSource = std::move(source); }
    // What the source gives for url now; none without a source.
    QList<QByteArray> CookiesFor(const QString& url) const;

signals:
    // A download was started from a value, its row added at the end of the list.
    void started();
    // A job came to an end with its row still listed: finished, failed or paused.
    void jobEnded(const QString& path, RowState state);

private:
    // Takes the job over, gives it the rows, and learns when it ends.
    CDownloadThread* Adopt(std::unique_ptr<CDownloadThread> job);
    // params with the cookies it is to send now.
    CDownloadParams WithCookies(CDownloadParams params) const;
    void OnJobEnded(CDownloadThread* job);
    // Starts the job's worker; the end of a job that got none is heard as any other's.
    void Begin(CDownloadThread* job);
    // Writes the rows that have come to an end to the kept list, when they changed, on a thread
    // of its own: a long list takes the disk a while, and the window must not wait for it. One
    // write at a time; rows that end meanwhile are written when it is done.
    void SaveList();
    void OnListSaved(bool saved, QList<CDownloadRecord> records);
    // Waits for a write still running.
    void JoinSaver();
    // Saves a moment later: jobs that end together are written once, and the window does not
    // wait for the disk once per job.
    void ScheduleSave();
    // Deletes the jobs whose threads have ended and that no row refers to any more.
    void ReleaseFinishedJobs();

    CDownloadListModel* m_pModel = nullptr;
    CookieSource m_cookieSource;
    std::vector<std::unique_ptr<CDownloadThread>> m_jobs;
    std::unique_ptr<CDownloadListStore> m_store;
    QList<CDownloadRecord> m_saved; // what the kept list holds now
    QTimer m_saveTimer;
    std::thread m_saver;
    bool m_bSaving = false;    // m_saver writes the list
    bool m_bSaveAgain = false; // rows changed while it did
};
