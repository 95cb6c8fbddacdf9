#include "net/filedownload.h"

#include "net/curltransfer.h"

#include <QFile>

#include <array>

#include <unistd.h>

namespace {

using Status = CFileDownload::Result::Status;

constexpr qsizetype kWriteBlockSize = 256 * 1024;

// Gathers the pieces into large writes: a system call per 512-byte piece would cap the
// transfer far below what the network gives.
class PieceWriter final {
public:
    explicit PieceWriter(QFile& file) : m_file(file) { m_buffer.reserve(kWriteBlockSize); }

    // The bytes that reached the file so far.
    quint64 Written() const { return m_written; }

    bool Write(const char* data, qsizetype size)
    {
        m_buffer.append(data, size);
        return m_buffer.size() < kWriteBlockSize || Flush();
    }

    bool Flush()
    {
        // A write cut short (the disk filling up) gives no reason; writing the rest then fails
        // with the system's reason, which the file's error text carries.
        const char* data = m_buffer.constData();
        qint64 left = m_buffer.size();
        while (left > 0) {
            const qint64 written = m_file.write(data, left);
            if (written <= 0)
                break;
            data += written;
            left -= written;
            m_written += quint64(written);
        }
        m_buffer.resize(0);
        return left == 0;
    }

private:
    QFile& m_file;
    QByteArray m_buffer;
    quint64 m_written = 0;
};

// "bytes FIRST-LAST/TOTAL" as three numbers; none when it is not of that form.
std::optional<std::array<quint64, 3>> ParseContentRange(const QByteArray& value)
{
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const QList<QByteArray> span = text.mid(6).trimmed().split('/');
    const QList<QByteArray> ends = span.value(0).split('-');
    if (span.size() != 2 || ends.size() != 2)
        return std::nullopt;
    bool ok[3] = {};
    const std::array<quint64, 3> numbers = {
        ends[0].toULongLong(&ok[0]), ends[1].toULongLong(&ok[1]), span[1].toULongLong(&ok[2])};
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt;
    return numbers;
}

} // namespace

bool CFileDownload::IsWebPageType(const QByteArray& contentType)
{
    const QByteArray essence = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    return essence == "text/html" || essence == "application/xhtml+xml";
}

QByteArray CFileDownload::ValidatorOf(const QByteArray& etag, const QByteArray& lastModified)
{
    return etag.isEmpty() || etag.startsWith("W/") ? lastModified : etag;
}

CFileDownload::Result CFileDownload::Run() const
{
    // Only the file an earlier run left, untouched since, holds the start of this body.
    const std::optional<CFileIdentity> there = TargetFile::Identify(path);
    if (resumeFrom > 0 && keptFile && there == keptFile && there->size == resumeFrom) {
        if (std::optional<Result> continued = Attempt(resumeFrom))
            return *continued;
    }
    return *Attempt(0);
}

std::optional<CFileDownload::Result> CFileDownload::Attempt(quint64 from) const
{
    Result result;
    bool rangeRefused = false;
    bool appended = false; // the body's rest goes after the from bytes there
    QFile file;            // opened by its descriptor, from TargetFile
    PieceWriter writer(file);
    const auto stop = [this] { return stopped && stopped(); };
    // The first failure is the one to tell; later ones follow from it.
    const auto fail = [&result](Status status, QString reason) {
        if (result.reason.isEmpty()) {
            result.status = status;
            result.reason = std::move(reason);
        }
        return false;
    };
    // The file is opened by its descriptor, which leaves the QFile without a name: the reason
    // names the path.
    const auto fileFailed = [&] {
        return fail(Status::FileError, QStringLiteral("%1: %2").arg(path, file.errorString()));
    };
    // Opens the file through TargetFile, which refuses links and whatever is not a regular file.
    const auto open = [&](bool append) {
        QString why;
        const int descriptor = TargetFile::OpenForWriting(path, append, why);
        if (descriptor < 0)
            return fail(Status::FileError, why);
        if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return fileFailed();
        }
        result.fileOpened = true;
        return true;
    };

    // The whole body's length when the answer is exactly the rest asked for, else none: bytes
    // appended at another place, or from another version of the body, make a file that is
    // neither.
    const auto continuation = [&](const CCurlTransfer::Head& head) -> std::optional<quint64> {
        const auto range = ParseContentRange(head.contentRange);
        if (!range)
            return std::nullopt;
        const auto [first, last, total] = *range;
        if (first != from || last + 1 != total || quint64(head.contentLength) != total - from ||
            (expectedTotal != 0 && total != expectedTotal))
            return std::nullopt;
        // A server that ignores If-Range answers with a part of whatever it has now.
        if (validator.isEmpty() || ValidatorOf(head.etag, head.lastModified) != validator)
            return std::nullopt;
        return total;
    };
    const auto onHead = [&](const CCurlTransfer::Head& head) {
        if (stop())
            return false;
        result.validator = ValidatorOf(head.etag, head.lastModified);
        if (from > 0 && (head.status == 416 || head.status == 206)) {
            const std::optional<quint64> total =
                head.status == 206 ? continuation(head) : std::nullopt;
            if (!total) {
                rangeRefused = true;
                return false;
            }
            if (!open(true))
                return false;
            // The file may have changed while the server answered: only the one the earlier run
            // left is appended to.
            if (TargetFile::IdentityOf(int(file.handle())) != keptFile) {
                file.close();
                result.fileOpened = false;
                rangeRefused = true;
                return false;
            }
            appended = true;
            result.total = *total;
            result.received = from;
            if (progress)
                progress(result.total, result.received);
            return true;
        }
        // A part of a body is never the whole file, which is all that was asked for here; an
        // answer without content is no file at all.
        if (refuseAllButOk && head.status != 200)
            return fail(Status::Refused,
                        QStringLiteral("%1: HTTP status %2").arg(url).arg(head.status));
        if (refuseWebPages && IsWebPageType(head.contentType))
            return fail(Status::Refused, QStringLiteral("%1: a web page (%2), not a video")
                                             .arg(url, QString::fromLatin1(head.contentType)));
        if (head.contentLength < 0)
            return fail(Status::NoLength, QStringLiteral("%1: no Content-Length").arg(url));
        if (!open(false))
            return false;
        result.total = quint64(head.contentLength);
        if (progress)
            progress(result.total, 0);
        return true;
    };
    const auto onBody = [&](const char* data, qsizetype size) {
        if (read)
            read();
        return CCurlTransfer::ForEachPiece(data, size, kPieceSize,
                                           [&](const char* piece, qsizetype n) {
                                               if (stop())
                                                   return false;
                                               result.received += quint64(n);
                                               if (progress)
                                                   progress(result.total, result.received);
                                               return writer.Write(piece, n) || fileFailed();
                                           });
    };

    CCurlTransfer transfer(url);
    transfer.SetUserAgent(kUserAgent);
    for (const QByteArray& line : headers)
        transfer.AddHeader(line);
    for (const QByteArray& line : cookies)
        transfer.AddCookie(line);
    if (from > 0) {
        transfer.AddHeader("Range: bytes=" + QByteArray::number(from) + '-');
        if (!validator.isEmpty())
            transfer.AddHeader("If-Range: " + validator);
    }
    transfer.SetReceiveBufferSize(kWriteBlockSize);
    transfer.SetStallLimitMs(stallLimitMs);
    const CCurlTransfer::Result got = transfer.Get(onHead, onBody, stop);
    if (file.isOpen()) {
        if (result.reason.isEmpty() && !writer.Flush())
            fileFailed();
        // What was counted but never reached the file is not in it.
        const quint64 inFile = (appended ? from : 0) + writer.Written();
        if (inFile != result.received) {
            result.received = inFile;
            if (progress)
                progress(result.total, result.received);
        }
        result.file = TargetFile::IdentityOf(int(file.handle()));
    }
    file.close();

    if (rangeRefused)
        return std::nullopt;
    if (!result.reason.isEmpty())
        return result;
    if (stop() || got.status == CCurlTransfer::Result::Status::Stopped) {
        result.status = Status::Stopped;
        return result;
    }
    if (!got.headSeen) {
        fail(Status::NoAnswer, got.error);
        return result;
    }
    if (got.status != CCurlTransfer::Result::Status::Completed) {
        fail(Status::CutShort, got.error);
        return result;
    }
    if (result.received != result.total) {
        fail(Status::CutShort,
             QStringLiteral("%1: %2 of %3 bytes").arg(url).arg(result.received).arg(result.total));
        return result;
    }
    result.status = Status::Completed;
    return result;
}
