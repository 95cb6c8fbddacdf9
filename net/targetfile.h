#pragma once

#include <QString>

#include <optional>

// Which file a path names and how it was last left: enough to tell, later, that the file there
// is still the one a download wrote and nobody has touched since.
struct CFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    qint64 modifiedNs = 0; // the last modification, in nanoseconds since the epoch

    friend bool operator==(const CFileIdentity&, const CFileIdentity&) = default;
};

// Opening a download's file safely: never through a symbolic link, which could lead anywhere
// outside the folder the user chose, and never blocking, as opening a FIFO for writing would.
// Anything but a regular file is refused with the reason.
namespace TargetFile {

// The regular file at path, without following a link; none when there is none, or when the
// path names a link or anything else.
std::optional<CFileIdentity> Identify(const QString& path);

// Opens path for writing: creates it when missing; empties it unless append. Returns the
// descriptor, or -1 with reason naming the file and what is wrong with it.
int OpenForWriting(const QString& path, bool append, QString& reason);

// What the open file is now; none when it cannot be told.
std::optional<CFileIdentity> IdentityOf(int descriptor);

} // namespace TargetFile
