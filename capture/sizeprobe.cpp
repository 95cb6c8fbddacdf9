#include "capture/sizeprobe.h"

#include "net/curltransfer.h"

CSizeProbe::CSizeProbe(QObject* parent) : QObject(parent) {}

CSizeProbe::~CSizeProbe()
{
    *m_stop = true;
    for (std::thread& thread : m_threads)
        thread.join();
}

void CSizeProbe::Start(qsizetype index, Request request)
{
    m_threads.emplace_back([this, index, request = std::move(request), stop = m_stop] {
        CCurlTransfer transfer(request.url);
        for (const QByteArray& line : request.headers)
            transfer.AddHeader(line);
        transfer.SetConnectTimeoutMs(kPatienceMs);
        transfer.SetStallLimitMs(kPatienceMs);
        qint64 length = -1;
        transfer.Get(
            [&length](const CCurlTransfer::Head& head) {
                if (head.status == 200)
                    length = head.contentLength;
                return false; // the head is all it takes
            },
            [](const char*, qsizetype) { return false; }, [&stop] { return stop->load(); });
        if (length < 0 || stop->load())
            return;
        // Delivered on the owner's thread; the destructor waits for this thread first, so the
        // object is there when the call is queued.
        QMetaObject::invokeMethod(
            this, [this, index, length] { emit sizeKnown(index, length); }, Qt::QueuedConnection);
    });
}
