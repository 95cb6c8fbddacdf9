#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <memory>

namespace {

constexpr char kLockName[] = "quillmoor.lock";
constexpr char kAcknowledged = '+';
// A command line longer than this is no command line.
constexpr qint64 kMaxMessageBytes = 1024 * 1024;
constexpr int kRetryMs = 100;

} // namespace

CSingleInstance::CSingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::ServerName(const QString& folder)
{
    // A name, not a path: Qt puts the socket in the temporary folder, where the length of a
    // deep data folder's path cannot make it too long for a socket address.
    const QByteArray key =
        QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return QStringLiteral("quillmoor-") + QString::fromLatin1(key);
}

bool CSingleInstance::Claim(const QStringList& arguments, QString* why)
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(m_folder + u'/' + QLatin1String(kLockName));
    // Stale only when the process that took it is gone, however long it has held it.
    m_lock->setStaleLockTime(0);
    const bool locked = m_lock->tryLock(0);
    // A folder that cannot hold the lock (read-only, full) has no owner to hand over to.
    if (!locked && m_lock->error() != QLockFile::LockFailedError) {
        if (why)
            *why = QStringLiteral("%1 cannot be locked; later starts will run beside this one")
                       .arg(QDir::toNativeSeparators(m_folder + u'/' + QLatin1String(kLockName)));
        m_lock.reset();
        return true;
    }
    if (locked) {
        const QString name = ServerName(m_folder);
        // A socket left by a program that died holds the name; the lock says none runs.
        QLocalServer::removeServer(name);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
        if (!m_server->listen(name) && why)
            *why = QStringLiteral("%1: %2").arg(name, m_server->errorString());
        return true;
    }
    m_lock.reset();

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << arguments;
    }
    const QDeadlineTimer deadline(kHandOverMs);
    QString failure;
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(ServerName(m_folder));
        // The first start takes the lock before it listens: it may not answer yet.
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            failure = socket.errorString();
            QThread::msleep(kRetryMs);
            continue;
        }
        QByteArray length;
        {
            QDataStream out(&length, QIODevice::WriteOnly);
            out << qint64(message.size());
        }
        socket.write(length + message);
        if (socket.waitForBytesWritten(int(deadline.remainingTime())) &&
            socket.waitForReadyRead(int(deadline.remainingTime())) &&
            socket.read(1) == QByteArray(1, kAcknowledged))
            return false;
        failure = socket.errorString();
    }
    if (why)
        *why = QStringLiteral("Quillmoor runs already for %1 but did not answer: %2")
                   .arg(QDir::toNativeSeparators(m_folder), failure);
    return false;
}

void CSingleInstance::OnConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The message's length, then the command line; it may come in pieces.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            constexpr qsizetype kLengthBytes = sizeof(qint64);
            if (received->size() < kLengthBytes)
                return;
            qint64 size = -1;
            {
                QDataStream in(*received);
                in >> size;
            }
            if (size < 0 || size > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (received->size() < kLengthBytes + size)
                return;
            QStringList arguments;
            {
                QDataStream in(received->mid(kLengthBytes, size));
                in >> arguments;
            }
            received->clear();
            socket->write(QByteArray(1, kAcknowledged));
            socket->flush();
            socket->disconnectFromServer();
            emit startedAgain(arguments);
        });
    }
}
