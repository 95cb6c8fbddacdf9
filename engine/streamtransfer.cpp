#include "engine/streamtransfer.h"

#include "engine/extractorprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kPollMs = 100;
// A line longer than this is cut: the extractor's output cannot grow memory without end.
constexpr qsizetype kMaxLine = 64 * 1024;

std::optional<quint64> Number(QByteArrayView word)
{
    bool ok = false;
    const double value = word.toByteArray().toDouble(&ok);
    if (!ok || !(value >= 0) || value > 1e18)
        return std::nullopt;
    return quint64(value);
}

// The header's value when line names it, case folded; else nothing.
std::optional<QByteArray> HeaderValue(const QByteArray& line, QByteArrayView name)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return line.mid(colon + 1).trimmed();
}

CStreamTransfer::Result Outcome(CStreamTransfer::Result::Status status, QString reason,
                                const CStreamTransfer::Progress& last)
{
    return {status, std::move(reason), last};
}

} // namespace

std::optional<CStreamTransfer::Progress> CStreamTransfer::ParseProgress(QByteArrayView line)
{
    const QList<QByteArray> words = line.trimmed().toByteArray().split(' ');
    if (words.size() != 5 || words[0] != kProgressTag)
        return std::nullopt;
    const auto received = Number(words[1]);
    if (!received)
        return std::nullopt;
    Progress progress;
    progress.received = *received;
    // The whole length where it is known, else the extractor's estimate.
    progress.total = Number(words[2]).value_or(Number(words[3]).value_or(0));
    progress.bytesPerSecond = Number(words[4]).value_or(0);
    return progress;
}

bool CStreamTransfer::IsMergeLine(QByteArrayView line)
{
    return line.startsWith("[Merger]") || line.startsWith("[Fixup");
}

QStringList CStreamTransfer::Arguments(const QString& mergerPath, const QString& cookieFile) const
{
    // The output is a template to the extractor: a "%" in the name is written twice.
    QString output = path;
    output.replace(u'%', QStringLiteral("%%"));
    QStringList arguments{
        QStringLiteral("--ignore-config"),
        QStringLiteral("--no-playlist"),
        QStringLiteral("--no-cache-dir"),
        QStringLiteral("--no-mtime"),
        QStringLiteral("--no-colors"),
        QStringLiteral("--newline"),
        QStringLiteral("--progress-template"),
        QStringLiteral("download:%1 %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                       "%(progress.total_bytes_estimate)s %(progress.speed)s")
            .arg(QLatin1String(kProgressTag)),
        QStringLiteral("--ffmpeg-location"),
        mergerPath,
        QStringLiteral("-f"),
        format,
        QStringLiteral("-o"),
        output,
    };
    // Streams fetched apart are merged into the target's own container where the extractor
    // can make it.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (QStringList{"mp4", "mkv", "webm", "mov", "flv", "avi"}.contains(suffix))
        arguments << QStringLiteral("--merge-output-format") << suffix;
    for (const QByteArray& line : headers) {
        if (const auto referer = HeaderValue(line, "Referer"))
            arguments << QStringLiteral("--referer") << QString::fromLatin1(*referer);
        else if (const auto agent = HeaderValue(line, "User-Agent"))
            arguments << QStringLiteral("--user-agent") << QString::fromLatin1(*agent);
        else if (line.contains(':'))
            arguments << QStringLiteral("--add-header") << QString::fromLatin1(line);
    }
    if (!cookieFile.isEmpty())
        arguments << QStringLiteral("--cookies") << cookieFile;
    // Nothing after this is taken for an option, whatever the address looks like.
    arguments << QStringLiteral("--") << url;
    return arguments;
}

CStreamTransfer::Result CStreamTransfer::Run() const
{
    using Status = Result::Status;
    Progress last;
    const QString program = ExtractorProgram::Find(extractor);
    if (program.isEmpty())
        return Outcome(Status::Failed,
                       QStringLiteral("%1: the extractor is not installed (Debian's package "
                                      "yt-dlp gives it)")
                           .arg(extractor),
                       last);
    // Told before anything is fetched: without it nothing fetched apart becomes one file.
    const QString mergerPath = ExtractorProgram::Find(merger);
    if (mergerPath.isEmpty())
        return Outcome(Status::Failed,
                       QStringLiteral("%1: not installed; it puts streams together").arg(merger),
                       last);

    // The cookies go in a file only this user can read, gone when the extractor is.
    QTemporaryDir scratch;
    QString cookieFile;
    if (!cookies.isEmpty()) {
        QString why;
        cookieFile = ExtractorProgram::WriteCookies(scratch, cookies, &why);
        if (cookieFile.isEmpty())
            return Outcome(Status::Failed, why, last);
    }

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, Arguments(mergerPath, cookieFile));
    if (!process.waitForStarted(-1))
        return Outcome(Status::Failed, QStringLiteral("%1: %2").arg(program, process.errorString()),
                       last);

    QByteArray pending; // the line being read
    QByteArray error;   // the extractor's last "ERROR:" line, for the reason it failed
    const auto take = [&](const QByteArray& line) {
        if (const auto progressed = ParseProgress(line)) {
            last = *progressed;
            if (progress)
                progress(last);
        } else if (IsMergeLine(line)) {
            if (merging)
                merging();
        } else if (line.startsWith("ERROR:")) {
            error = line.mid(6).trimmed();
        }
    };
    for (;;) {
        const bool running = process.state() != QProcess::NotRunning;
        while (process.bytesAvailable() > 0) {
            pending += process.read(kMaxLine);
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                take(pending.left(end).trimmed());
                pending.remove(0, end + 1);
            }
            if (pending.size() > kMaxLine)
                pending.clear();
        }
        if (!running)
            break;
        if (stopped && stopped()) {
            // What was fetched stays beside the file, for the next run to continue.
            process.terminate();
            if (!process.waitForFinished(kStopGraceMs))
                process.kill();
            process.waitForFinished(-1);
            return Outcome(Status::Stopped, QStringLiteral("%1: stopped").arg(program), last);
        }
        process.waitForReadyRead(kPollMs);
    }
    take(pending.trimmed());

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
        QFileInfo(path).isFile())
        return Outcome(Status::Completed, {}, last);
    return Outcome(
        Status::Failed,
        QStringLiteral("%1 %2: exit status %3%4")
            .arg(program, url)
            .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)
            .arg(error.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(error)),
        last);
}
