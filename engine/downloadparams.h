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
        File,   // one GET of the address
        Stream, // a stream the extractor fetches (CStreamTransfer)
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
    // For a stream: the extractor's format selection; empty, its best picture with its best
    // sound.
    QString selection;
    // Header lines sent with every request for the file, besides those the transfer makes.
    QList<QByteArray> headers;
    // The container the source is in, as its extension without the dot ("mp4"); empty for the
    // video site's Flash Video. A conversion's intermediate file is named with it.
    QString container;
    // Whether the download is sent the browser's cookies for its address: asked for anew
    // whenever a job starts, and never kept on disk.
    bool sendsTabCookies = false;
    // The cookies this run sends, as libcurl's cookie-file lines, each bound to the address's
    // own host; filled in by whoever starts the job.
    QList<QByteArray> cookies;
    Kept kept;

    bool Converts() const;
    // The file the transfer writes: the target, or the intermediate file before a conversion.
    QString TransferPath() const;
    // Every file the download writes (TargetFiles::Written).
    QStringList Written() const;

    friend bool operator==(const CDownloadParams&, const CDownloadParams&) = default;
};
