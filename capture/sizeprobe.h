#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Learns how large media are before anything is saved: asks for each address with the headers
// its download will send and hangs up as soon as the answer's head has come. Each
// asks on a thread of its own and tells its answer on the owner's thread; one without an
// answer in a few seconds tells nothing. The destruction stops and waits for them all.
class CSizeProbe final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSizeProbe)

public:
    struct Request {
        QString url;
        QList<QByteArray> headers;
    };

    // How long a probe waits for a connection, and then for the head.
    static constexpr long kPatienceMs = 5000;

    explicit CSizeProbe(QObject* parent = nullptr);
    ~CSizeProbe() override;

    void Start(qsizetype index, Request request);

signals:
    // The address of the request started as index answered 200 with this length.
    void sizeKnown(qsizetype index, qint64 bytes);

private:
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> m_threads;
};
