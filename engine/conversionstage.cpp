#include "engine/conversionstage.h"

#include "engine/conversionprogress.h"
#include "engine/converter.h"
#include "engine/targetfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

using Status = CConversionStage::Result::Status;

constexpr qint64 kConverterChunk = 1024;
constexpr auto kStopPoll = std::chrono::milliseconds(100);
constexpr int kConverterStopMs = 3000;
constexpr char kTagCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTagLength = 6;

// Held while a converter runs, so that conversions run one at a time in the whole program.
std::timed_mutex g_csConversion;

// A name beside target that nothing has yet, for the converter to write under: part of the
// target's name, a random tag, then the target's extension, from which the converter takes the
// output format. Cut at a whole character so that it still fits in one name.
QString PartialPath(const QString& target)
{
    const QFileInfo info(target);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    QString path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag = QStringLiteral(".part-");
        for (int i = 0; i < kTagLength; ++i)
            tag += QLatin1Char(kTagCharacters[QRandomGenerator::global()->bounded(
                int(sizeof kTagCharacters - 1))]);
        while (!stem.isEmpty() &&
               (stem + tag + extension).toUtf8().size() > TargetFiles::kMaxNameBytes)
            stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
        path = info.path() + u'/' + stem + tag + extension;
        if (!QFileInfo::exists(path))
            break;
    }
    return path;
}

// The last line of text that holds more than blanks; the converter ends its lines with a
// carriage return or a line feed.
QString LastLine(const QString& text)
{
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n]")));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->trimmed().isEmpty())
            return line->trimmed();
    }
    return {};
}

// Gives the converted file the target's name; rename() replaces an earlier file in one step,
// so a failure leaves that file as it was. Empty, or the system's reason.
QString MoveOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return qt_error_string(errno);
}

CConversionStage::Result Outcome(Status status, QString reason = {})
{
    return {status, std::move(reason)};
}

} // namespace

CConversionStage::Result CConversionStage::Run() const
{
    const auto stop = [this] { return stopping && stopping(); };
    const QString partial = PartialPath(target);
    const QString program = converterFolder + u'/' + Converter::ExecutableName();

    std::unique_lock turn(g_csConversion, std::defer_lock);
    while (!turn.try_lock_for(kStopPoll)) {
        if (stop())
            return Outcome(Status::Stopped, QStringLiteral("%1: stopped").arg(program));
    }

    // No shell: each preset argument, and each path, reaches the converter whole. Standard input
    // is a pipe that is never written; standard error joins standard output.
    QProcess converter;
    converter.setProcessChannelMode(QProcess::MergedChannels);
    converter.start(program, Converter::PresetArguments(int(format), input, partial));
    if (!converter.waitForStarted(-1))
        return Outcome(Status::Failed,
                       QStringLiteral("%1: %2").arg(program, converter.errorString()));

    CConversionProgress told;
    QString tail; // the end of what the converter said, for the reason it failed
    for (;;) {
        // Read the state first: once the converter has ended, all it wrote is in the buffer.
        const bool running = converter.state() != QProcess::NotRunning;
        while (converter.bytesAvailable() > 0) {
            const QString chunk = QString::fromLocal8Bit(converter.read(kConverterChunk));
            for (const auto& [total, current] : told.Feed(chunk)) {
                if (progress)
                    progress(total, current);
            }
            tail = (tail + chunk).right(kConverterChunk);
        }
        if (!running)
            break;
        if (stop()) {
            // The program is ending: the converter must not run on alone.
            converter.terminate();
            if (!converter.waitForFinished(kConverterStopMs))
                converter.kill();
            converter.waitForFinished(-1);
            QFile::remove(partial);
            return Outcome(Status::Stopped, QStringLiteral("%1: stopped").arg(program));
        }
        converter.waitForReadyRead(int(kStopPoll.count()));
    }
    turn.unlock();

    const bool converted = converter.exitStatus() == QProcess::NormalExit &&
                           converter.exitCode() == 0 && QFile::exists(partial);
    if (!converted) {
        // What the converter wrote is not the video and must not pass for it.
        QFile::remove(partial);
        return Outcome(
            Status::Failed,
            QStringLiteral("%1 %2: exit status %3: %4")
                .arg(program, target)
                .arg(converter.exitStatus() == QProcess::NormalExit ? converter.exitCode() : -1)
                .arg(LastLine(tail)));
    }
    if (const QString reason = MoveOver(partial, target); !reason.isEmpty()) {
        QFile::remove(partial);
        return Outcome(Status::Failed, QStringLiteral("%1: %2").arg(target, reason));
    }
    return Outcome(Status::Converted);
}
