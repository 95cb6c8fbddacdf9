#pragma once

#include "downloadlist/downloadrecord.h"

#include <QList>
#include <QString>

// Keeps the ended rows of the Download List (finished, failed and paused) in one JSON file
// between runs.
//
// The file: {"format": "quillmoor-download-list", "version": 2, "rows": [ROW...]}, a ROW being
// {"name", "path", "url": string, "format": 0..7, "state": "completed" | "conversion-completed"
// | "failed" | "paused", "percent"?: whole number, "total"?, "received"?: decimal string of an
// unsigned 64-bit count, "reason"?: string, "kept"?: {"received", "total": decimal string,
// "validator"?: string, "file"?: {"device", "inode", "size", "modified": decimal string}},
// "kind"?: "file", "headers"?: [string...]}. "path" is absolute. Byte counts are strings
// because a JSON number holds whole numbers exactly only up to 2^53. "kept" is what the
// transfer file held (absent: nothing) and which file that was ("modified" in nanoseconds since
// 1970, as the bits of a signed count); the validator and the headers are bytes, one character
// a byte (Latin-1), with no CR, LF or NUL since they go into HTTP header lines. The
// converter's folder is not kept: it is the program's own at run time.
//
// Version 1, which earlier releases wrote, is still read: its ROW has "status": the string
// table id of the row's Status text (111, 119, 121 or 127) instead of "state", and no "kept",
// "kind" or "headers". Its "received" and "total" become what the row kept when both are there,
// as those releases took them; without a validator or the file's identity, such a row's file is
// fetched again from its first byte when it is resumed or retried. Saving always writes
// version 2.
//
// Reading is all or nothing: one bad row makes the whole file count as damaged, so the list
// shown is never a silently thinned one. A damaged or foreign file is renamed aside
// (downloads.json.damaged-YYYYMMDD-HHMMSS, never over an earlier one) for the user to look
// at, and the list starts empty.
class CDownloadListStore final {
    Q_DISABLE_COPY_MOVE(CDownloadListStore)

public:
    static constexpr const char* kFormat = "quillmoor-download-list";
    // The version written, and the oldest one still read.
    static constexpr int kVersion = 2;
    static constexpr int kOldestVersion = 1;
    // A file larger than this is neither read nor written: a kept list is a few hundred bytes a
    // row, so this holds some 250,000 rows, and reading it stays within bounds.
    static constexpr qint64 kMaxFileSize = 128 * 1024 * 1024;
    // Whole numbers that a JSON number holds exactly.
    static constexpr qint64 kMaxPercent = qint64(1) << 53;

    // downloads.json in the user's data folder for this application (organisation and name as
    // QCoreApplication has them), under $XDG_DATA_HOME when it is set.
    static QString DefaultPath();

    // maxFileSize bounds what Save writes and Load reads alike: whatever one writes, the other
    // takes back.
    explicit CDownloadListStore(QString path = DefaultPath(), qint64 maxFileSize = kMaxFileSize);

    QString Path() const { return m_path; }

    // The kept rows in their order. A missing file gives an empty list and no problem. A file
    // that cannot be read, is damaged, is not ours, or is not a regular file (a FIFO would keep
    // the reading waiting for ever) gives an empty list, is renamed aside, and problem (when
    // given) says why and where it went.
    QList<CDownloadRecord> Load(QString* problem = nullptr);

    // Replaces the file with records, atomically, creating its folder when missing. Refuses,
    // writing nothing, a record that Load would not take back (a running job's state, a format
    // out of range, no name or path, more bytes kept than the whole, a line break in a
    // validator or header), and a list whose file would be larger than Load reads. On failure
    // error (when given) names the file and the reason, and an earlier file is left as it was.
    // Safe to call from another thread than Load's, never from two at once.
    bool Save(const QList<CDownloadRecord>& records, QString* error = nullptr);

    // Why Load would refuse record, or an empty string.
    static QString RecordProblem(const CDownloadRecord& record);

private:
    QString SetAside(const QString& why);

    QString m_path;
    qint64 m_maxFileSize = kMaxFileSize;
    // A damaged file that could not be renamed aside: Save must not replace it.
    bool m_damagedInPlace = false;
};
