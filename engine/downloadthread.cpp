#include "engine/downloadthread.h"

#include "engine/conversionstage.h"
#include "engine/converter.h"
#include "engine/idleeventdispatcher.h"
#include "engine/jobrows.h"
#include "engine/streamtransfer.h"

#include <QElapsedTimer>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Where a job without rows reports: nowhere.
class CNoRows final : public CJobRows {
public:
    void ShowDownloadProgress(const CDownloadThread*, quint64, quint64, quint32) override {}
    void ShowDownloadCompleted(const CDownloadThread*) override {}
    void ShowConversionQueued(const CDownloadThread*) override {}
    void ShowConversionProgress(const CDownloadThread*, quint32, quint32) override {}
    void ShowConversionCompleted(const CDownloadThread*) override {}
    void ShowFailed(const CDownloadThread*, const QString&) override {}
    void ShowPaused(const CDownloadThread*) override {}
    void ShowMerging(const CDownloadThread*) override {}
    void RemoveJobRow(const CDownloadThread*) override {}
};

} // namespace

CDownloadThread::CDownloadThread(CDownloadParams params, QObject* parent)
    : QThread(parent), m_params(std::move(params))
{
    if (m_params.converterFolder.isEmpty())
        m_params.converterFolder = Converter::ProgramFolder();
}

bool CDownloadThread::Begin()
{
    // Given here, not at construction: the thread deletes it when it finishes, and a thread
    // that never starts would not.
    setEventDispatcher(new CIdleEventDispatcher);
    start();
    // Neither running nor finished: the system gave no thread (Qt has said why on its log).
    if (isRunning() || isFinished())
        return true;
    Fail(QStringLiteral("%1: no thread could be started for the download (too many threads, or "
                        "too little memory)")
             .arg(m_params.path));
    m_bEnded.store(true, std::memory_order_release);
    return false;
}

CDownloadThread::~CDownloadThread()
{
    RequestStop();
    wait();
}

void CDownloadThread::Ask(Request request)
{
    Request now = m_request.load(std::memory_order_relaxed);
    while (now < request &&
           !m_request.compare_exchange_weak(now, request, std::memory_order_relaxed)) {
    }
}

void CDownloadThread::run()
{
    // Downloads are background work: a lower weight keeps the window responsive while several
    // jobs keep the processors busy. Qt's thread priorities do nothing under Linux's default
    // scheduler, where a thread has a nice value of its own.
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, id_t(gettid()), kWorkerNice);
#else
    setPriority(QThread::LowPriority);
#endif
    m_bSucceeded = InitInstance();
    m_bEnded.store(true, std::memory_order_release);
}

CJobRows& CDownloadThread::Rows() const
{
    static CNoRows nowhere;
    return m_pOutputWnd ? *m_pOutputWnd : nowhere;
}

bool CDownloadThread::Fail(QString reason)
{
    m_strError = std::move(reason);
    Rows().ShowFailed(this, m_strError);
    return false;
}

bool CDownloadThread::InitInstance()
{
    // A whole download an earlier run left, untouched since, needs no fetching: a conversion
    // that failed converts it again, a transfer paused as its last bytes came is complete.
    if (m_params.kept.Whole() && m_params.kept.file &&
        TargetFile::Identify(m_params.TransferPath()) == m_params.kept.file) {
        if (m_params.Converts())
            return ConvertVideo();
        Rows().ShowDownloadCompleted(this);
        return true;
    }

    const CFileDownload::Result transfer =
        m_params.kind == CDownloadParams::SourceKind::Stream ? TransferStream() : TransferFile();
    const Request request = Requested();
    if (request == Request::Cancel || request == Request::Stop) {
        // The partial file stays where it is; only the row goes, and nothing is converted.
        Rows().RemoveJobRow(this);
        return true;
    }
    if (request == Request::Pause && !transfer.Completed()) {
        // The row and the partial file stay, to go on from there.
        Rows().ShowPaused(this);
        return true;
    }
    // A failed transfer ends the job: there is nothing whole to convert. Its file stays.
    if (!transfer.Completed())
        return Fail(transfer.reason);
    Rows().ShowDownloadCompleted(this);
    return m_params.Converts() ? ConvertVideo() : true;
}

bool CDownloadThread::ConvertVideo()
{
    Rows().ShowConversionQueued(this);
    CConversionStage stage;
    stage.input = m_params.TransferPath();
    stage.target = m_params.path;
    stage.format = m_params.format;
    stage.converterFolder = m_params.converterFolder;
    stage.progress = [this](quint32 total, quint32 current) {
        Rows().ShowConversionProgress(this, total, current);
    };
    stage.stopping = [this] { return Requested() == Request::Stop; };
    const CConversionStage::Result result = stage.Run();
    switch (result.status) {
    case CConversionStage::Result::Status::Converted:
        Rows().ShowConversionCompleted(this);
        QFile::remove(stage.input);
        return true;
    case CConversionStage::Result::Status::Stopped:
        // The program is ending: the row is not touched any more.
        m_strError = result.reason;
        return false;
    case CConversionStage::Result::Status::Failed:
        break;
    }
    // The download is not lost: the intermediate file stays for another try.
    return Fail(result.reason);
}

CFileDownload::Result CDownloadThread::TransferStream()
{
    QElapsedTimer clock;
    clock.start();
    CStreamTransfer stream;
    stream.extractor = m_strExtractor;
    stream.merger = m_strMerger;
    stream.url = m_params.url;
    stream.path = m_params.TransferPath();
    if (!m_params.selection.isEmpty())
        stream.format = m_params.selection;
    stream.headers = m_params.headers;
    stream.cookies = m_params.cookies;
    stream.stopped = [this] { return Requested() != Request::Run; };
    stream.progress = [&](const CStreamTransfer::Progress& progress) {
        Rows().ShowDownloadProgress(this, progress.total, progress.received,
                                    quint32(clock.elapsed()));
    };
    stream.merging = [this] { Rows().ShowMerging(this); };
    const CStreamTransfer::Result result = stream.Run();

    CFileDownload::Result outcome;
    outcome.reason = result.reason;
    outcome.total = result.last.total;
    outcome.received = result.last.received;
    switch (result.status) {
    case CStreamTransfer::Result::Status::Completed:
        outcome.status = CFileDownload::Result::Status::Completed;
        outcome.reason.clear();
        break;
    case CStreamTransfer::Result::Status::Stopped:
        outcome.status = CFileDownload::Result::Status::Stopped;
        break;
    case CStreamTransfer::Result::Status::Failed:
        outcome.status = CFileDownload::Result::Status::NoAnswer;
        break;
    }
    // The extractor keeps what it fetched beside the file and continues it by itself: the row
    // keeps only the counts it showed.
    m_params.kept = {outcome.received, outcome.total, {}, std::nullopt};
    return outcome;
}

CFileDownload::Result CDownloadThread::TransferFile()
{
    QElapsedTimer clock;
    quint32 elapsedMs = 0;
    CFileDownload download;
    download.url = m_params.url;
    download.path = m_params.TransferPath();
    download.headers = m_params.headers;
    download.cookies = m_params.cookies;
    // An error page is not the video.
    download.refuseAllButOk = true;
    download.refuseWebPages = true;
    download.stallLimitMs = m_nStallLimitMs;
    download.stopped = [this] { return Requested() != Request::Run; };
    // The first report comes as the file is made or continued; the time counts from there. The
    // clock is read once a network read, not once a piece: at loopback speed a read per piece
    // took a tenth of the worker's time.
    download.read = [&] {
        if (clock.isValid())
            elapsedMs = quint32(clock.elapsed());
    };
    download.progress = [&](quint64 total, quint64 received) {
        if (!clock.isValid())
            clock.start();
        Rows().ShowDownloadProgress(this, total, received, elapsedMs);
    };
    // The transfer continues the file only while it is the one this download left there.
    const CDownloadParams::Kept& kept = m_params.kept;
    download.resumeFrom = kept.received;
    download.expectedTotal = kept.total;
    download.validator = kept.validator;
    download.keptFile = kept.file;
    const CFileDownload::Result result = download.Run();
    // A file never opened is as the earlier run left it.
    if (result.fileOpened)
        m_params.kept = {result.received, result.total, result.validator, result.file};
    return result;
}
