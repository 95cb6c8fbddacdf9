#pragma once

#include "engine/downloadparams.h"
#include "net/filedownload.h"

#include <QString>
#include <QThread>

#include <atomic>

class CJobRows;

// One download job and the worker thread that runs it: an HTTP transfer into the target file,
// or into the intermediate ".flv" file that the converter then turns into the target. Made
// from the download's value; give it its rows, add its row, then Begin() it. Conversions run
// one at a time in the whole program. The worker runs no event loop and has no dispatcher that
// takes a descriptor: a job that cannot get a thread, a socket or a file fails alone.
class CDownloadThread final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDownloadThread)

public:
    // What the user interface has asked of the job. A stronger request replaces a weaker one,
    // never the reverse: a job asked to stop for the program's end stops, whatever else it
    // was asked.
    enum class Request { Run, Pause, Cancel, Stop };

    static constexpr int kWorkerNice = 10;
    // No byte for this long ends the transfer "Failed", so that a silent server does not leave
    // the row waiting for ever.
    static constexpr int kStallLimitMs = 60000;

    // The converter folder, when the value names none, is the program's own, worked out here on
    // the creating (user-interface) thread: Qt's application folder is not safe to ask for
    // first from a worker.
    explicit CDownloadThread(CDownloadParams params = {}, QObject* parent = nullptr);
    // Stops the job (see RequestStop) and waits for the thread.
    ~CDownloadThread() override;

    // The Download List's rows, which the job reports into; set by whoever starts it. None: the
    // job reports nowhere.
    CJobRows* m_pOutputWnd = nullptr;

    // The download the job runs. Its kept part is the worker's while the thread runs: read it
    // once the job has ended, when it tells what the file holds for a later run.
    const CDownloadParams& Params() const { return m_params; }
    // The stall limit of this job's transfer; tests shorten it.
    void SetStallLimitMs(int ms) { m_nStallLimitMs = ms; }
    // The programs a stream's transfer runs: the extractor and ffmpeg, by name on the PATH or
    // by path; tests give others.
    void SetStreamPrograms(const QString& extractor, const QString& merger)
    {
        m_strExtractor = extractor;
        m_strMerger = merger;
    }

    // Stops the transfer and removes the row; the partial file stays. The worker sees it within
    // about a second, also while the server sends nothing. A conversion is not cancelled.
    void Cancel() { Ask(Request::Cancel); }
    // Stops the transfer but keeps the row ("Paused") and the file, to go on from there.
    void Pause() { Ask(Request::Pause); }
    // For the program's end: stops the transfer, and a running converter, as soon as possible.
    // What was written so far stays on disk; the row is not touched any more.
    void RequestStop() { Ask(Request::Stop); }
    Request Requested() const { return m_request.load(std::memory_order_relaxed); }

    // Starts the worker. A worker the system cannot give fails the job at once, with the reason
    // in its row, as if it had run: false then.
    bool Begin();

    // Runs the whole job on the worker thread: the transfer, then the conversion when the
    // format asks for one; false when it could not do its work.
    bool InitInstance();
    // The conversion stage: turns the intermediate file into the target; false when the
    // converter could not be started, failed, or was stopped.
    bool ConvertVideo();

    // After the thread has finished: what InitInstance returned, and why it failed.
    bool Succeeded() const { return m_bSucceeded; }
    QString ErrorText() const { return m_strError; }
    // True once run() has returned; unlike isFinished() it is already true when finished()
    // reaches another thread.
    bool HasEnded() const { return m_bEnded.load(std::memory_order_acquire); }

protected:
    void run() override;

private:
    // Fetches the address into the transfer file, reporting every piece into the row, and keeps
    // what the file then holds.
    CFileDownload::Result TransferFile();
    // A stream's transfer, through the extractor; its outcome as a file download's.
    CFileDownload::Result TransferStream();
    // The rows to report into; reports go nowhere while the job has none.
    CJobRows& Rows() const;
    // Ends a stage as failed: keeps the reason and marks the row. Returns false.
    bool Fail(QString reason);
    void Ask(Request request);

    CDownloadParams m_params;
    int m_nStallLimitMs = kStallLimitMs;
    QString m_strExtractor = QStringLiteral("yt-dlp");
    QString m_strMerger = QStringLiteral("ffmpeg");
    std::atomic<Request> m_request{Request::Run};
    bool m_bSucceeded = false;
    QString m_strError;
    std::atomic<bool> m_bEnded{false};
};
