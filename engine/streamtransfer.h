#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A stream (an HLS playlist, a DASH manifest, or a video and an audio stream to be merged)
// fetched into one file by the extractor, yt-dlp, run as a child process with an argument list
// and no shell. It writes under its own partial name beside the file and gives the file its
// name only when whole; run again after a stop, it continues where it stopped. Merging and the
// container's repair use the system's ffmpeg. Its progress comes as lines of a template of our
// own, read while it runs.
class CStreamTransfer final {
public:
    // One report of the extractor's progress. Totals are 0 where it does not know them.
    struct Progress {
        quint64 received = 0;
        quint64 total = 0;
        quint64 bytesPerSecond = 0;
    };

    struct Result {
        enum class Status {
            Completed, // the file is there under its name
            Stopped,   // the caller asked it to stop; what was fetched stays for a later run
            Failed,    // no extractor, no ffmpeg, or the extractor failed; reason says which
        };
        Status status = Status::Failed;
        QString reason;
        Progress last; // what was last reported

        bool Completed() const { return status == Status::Completed; }
    };

    // What starts each progress line of ours.
    static constexpr char kProgressTag[] = "quillmoor-progress";
    // How long a stopped extractor has to end before it is killed.
    static constexpr int kStopGraceMs = 3000;

    QString extractor = QStringLiteral("yt-dlp"); // a name on the PATH, or a path
    QString merger = QStringLiteral("ffmpeg");    // likewise
    QString url;
    QString path; // the file to make
    // yt-dlp's format selection: the best picture with the best sound, merged where they are
    // apart, unless set.
    QString format = QStringLiteral("bv*+ba/b");
    // "Name: value" lines sent with every request: Referer and User-Agent go as the extractor's
    // own options, the rest as extra headers.
    QList<QByteArray> headers;
    // Lines of a Netscape cookie file; given to the extractor in a private file that is removed
    // when it ends.
    QList<QByteArray> cookies;

    std::function<void(const Progress&)> progress;
    // The streams are fetched and the file is being put together.
    std::function<void()> merging;
    // Asked about every tenth of a second; true stops the extractor.
    std::function<bool()> stopped;

    Result Run() const;

    // The extractor's arguments, the address last after "--"; cookieFile may be empty.
    QStringList Arguments(const QString& mergerPath, const QString& cookieFile) const;
    // A line of our progress template, or nothing for any other line.
    static std::optional<Progress> ParseProgress(QByteArrayView line);
    // Whether a line of the extractor says it now puts the file together.
    static bool IsMergeLine(QByteArrayView line);
};
