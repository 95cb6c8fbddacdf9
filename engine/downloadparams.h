#pragma once

#include "engine/outputformat.h"
#include "net/targetfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Everything it takes to start or continue one download: where from, where to, what becomes
// of it, and what an earlier run left in its file. A job is made from it, the Download List's
// row keeps it, and the kept list writes it, so a download continues after a restart exactly
// as it would have before.
struct CDownloadParams {
    // How the bytes are had.
    enum class SourceKind {
        File, // one GET of the address
    };

    // What an earlier run left in the transfer file: the bytes it wrote there, the length of
    // the whole body, what identified that version of the body (its strong ETag, else its
    // Last-Modified date), and the file as it was left. A run continues the file only while it
    // is still that file, untouched, and takes the rest only of that version.
    struct Kept {
        quint64 received = 0;
        quint64 total = 0;
        QByteArray validator;
        std::optional<CFileIdentity> file;

        // The whole body is in the file.
        bool Whole() const { return total > 0 && received == total; }
        friend bool operator==(const Kept&, const Kept&) = default;
    };

    QString url;  // the address of the video file
    QString path; // the target file the user chose
    OutputFormat format = OutputFormat::Flv;
    // The folder that holds the converter; empty: the program's own.
    QString converterFolder;
    SourceKind kind = SourceKind::File;
    // Header lines sent with every request for the file, besides those the transfer makes.
    QList<QByteArray> headers;
    Kept kept;

    bool Converts() const;
    // The file the transfer writes: the target, or the intermediate file before a conversion.
    QString TransferPath() const;

    friend bool operator==(const CDownloadParams&, const CDownloadParams&) = default;
};
