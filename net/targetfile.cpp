#include "net/targetfile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CFileIdentity IdentityFrom(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), quint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec)};
}

} // namespace

namespace TargetFile {

std::optional<CFileIdentity> Identify(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return IdentityFrom(info);
}

int OpenForWriting(const QString& path, bool append, QString& reason)
{
    // No O_TRUNC here: what stands at the path is looked at first, and only a regular file is
    // emptied.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int error = errno;
        // A link at the path: O_NOFOLLOW's ELOOP says nothing a user would understand.
        reason = QStringLiteral("%1: %2").arg(
            path, error == ELOOP   ? QStringLiteral("is a symbolic link, not a regular file")
                  : error == ENXIO ? QStringLiteral("is not a regular file")
                                   : qt_error_string(error));
        return -1;
    }
    struct stat info {};
    QString problem;
    if (::fstat(descriptor, &info) != 0)
        problem = qt_error_string(errno);
    else if (!S_ISREG(info.st_mode))
        problem = QStringLiteral("is not a regular file");
    else if (!append && info.st_size > 0 && ::ftruncate(descriptor, 0) != 0)
        problem = qt_error_string(errno);
    // The descriptor writes blocking from here on, as a regular file's always does.
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        problem = qt_error_string(errno);
    if (!problem.isEmpty()) {
        ::close(descriptor);
        reason = QStringLiteral("%1: %2").arg(path, problem);
        return -1;
    }
    if (append && ::lseek(descriptor, 0, SEEK_END) < 0) {
        reason = QStringLiteral("%1: %2").arg(path, qt_error_string(errno));
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::optional<CFileIdentity> IdentityOf(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return IdentityFrom(info);
}

} // namespace TargetFile
