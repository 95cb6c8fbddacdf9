#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// One program for one data folder: the first start owns the folder (a lock file in it, which
// dies with its process) and listens on a local socket named after the folder; a later start
// hands its command line over that socket and ends. Two windows would each keep their own
// Download List, and the last to write it would lose the other's rows.
class CSingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSingleInstance)

public:
    // How long a later start tries to reach the first one, which may still be starting: asking
    // the maker's server for a newer version, or waiting for the user's answer to it.
    static constexpr int kHandOverMs = 60000;

    explicit CSingleInstance(QString folder, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True when this start is the folder's program, listening for later ones from now on, or
    // when the folder cannot be locked at all (why says so: this start then runs alone); false
    // when another one is and took arguments, or could not be reached (why says so).
    bool Claim(const QStringList& arguments, QString* why = nullptr);

    // The local socket's name for folder.
    static QString ServerName(const QString& folder);

signals:
    // A later start's command line.
    void startedAgain(const QStringList& arguments);

private:
    void OnConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
