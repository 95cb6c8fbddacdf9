/*
 * Reads and writes the kept Download List as one JSON document. Load opens the file without
 * blocking, checks that it is a regular file within the size bound, and reads it in pieces. It
 * hands the bytes to ReadList, which checks the format and version and turns each row into a
 * record through ReadRow, then ReadStatus or ReadVersionTwoParts, then RecordProblem. Every
 * refusal goes through SetAside, which renames the file aside and sets m_damagedInPlace when it
 * cannot; Save reads that flag before it will replace the file. Save runs each record through the
 * same RecordProblem that reading applies, builds the rows with WriteRow as version 2, and commits
 * through QSaveFile, so a failed save leaves the earlier file as it was.
 */
#include "downloadlist/downloadliststore.h"

#include "engine/outputformat.h"
#include "engine/targetfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of the file one read takes.
constexpr qint64 kReadPiece = 1024 * 1024;
// Set-aside names tried in one second before giving up: -2, -3, ... after the first.
constexpr int kMaxAsideNames = 1000;

QString Key(const char* key)
{
    // Every key passed here is a plain ASCII literal, so Latin-1 gives the same text.
    return QString::fromLatin1(key);
}

// A quint64 as a decimal string; anything else (a sign, spaces, a number, an overflow) fails.
std::optional<quint64> ReadCount(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Only the digits 0 to 9 pass, so the conversion below never sees a sign, a space or anything
    // but a bare number.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // ok is false on overflow: "18446744073709551615" gives 2^64-1, while "18446744073709551616"
    // fails.
    const quint64 count = text.toULongLong(&ok);
    // An empty string passes the digit loop and is refused here.
    return ok && !text.isEmpty() ? std::optional(count) : std::nullopt;
}

// A whole JSON number in [low, high].
std::optional<qint64> ReadWhole(const QJsonValue& value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range test comes first, so only values inside [low, high] reach the cast to qint64. The
    // second test then refuses fractions: 2.5 casts to 2, and 2.0 differs from 2.5.
    if (!(number >= double(low) && number <= double(high)) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// Text that stands for bytes, one character a byte; a character past U+00FF stands for none.
std::optional<QByteArray> ReadLatin1(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    for (const QChar c : text) {
        // One character above U+00FF refuses the whole value. "é" (U+00E9) passes as the single
        // byte 0xE9.
        if (c.unicode() > 0xff)
            return std::nullopt;
    }
    return text.toLatin1();
}

// A line break or NUL would end the header line it goes into and start another.
bool FitsAHeaderLine(const QByteArray& bytes)
{
    // RecordProblem applies this to the kept validator and to every header, so neither reading nor
    // saving lets such bytes through.
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

// Version 1's "status": the id of the row's Status text.
bool ReadStatus(const QJsonObject& row, CDownloadRecord& record, QString& why)
{
    // The bound of INT_MAX keeps the int cast below lossless.
    const auto status = ReadWhole(row.value(Key("status")), 0, INT_MAX);
    if (!status) {
        why = QStringLiteral("\"status\" is missing or not a whole number");
        return false;
    }
    // An id that FromTextId does not map to a state refuses the row.
    const auto state = RowStates::FromTextId(int(*status));
    if (!state) {
        why = QStringLiteral("status %1 is not a row state's").arg(*status);
        return false;
    }
    record.state = *state;
    // Those releases continued the row's file from what its cells last showed. More bytes
    // than the whole cannot be the start of it: such a row starts over.
    CDownloadParams::Kept& kept = record.params.kept;
    // Both counts must be there. A total of 0 takes any received count, which RecordProblem also
    // allows. Received 500 of total 1000 keeps 500 of 1000; received 1500 of total 1000 keeps
    // nothing.
    if (record.total && record.received &&
        (*record.total == 0 || *record.received <= *record.total)) {
        kept.received = *record.received;
        kept.total = *record.total;
    }
    return true;
}

// Version 2's "state", "kept", "kind", "headers", "container" and "tabCookies".
bool ReadVersionTwoParts(const QJsonObject& row, CDownloadRecord& record, QString& why)
{
    const QJsonValue word = row.value(Key("state"));
    // A non-string "state" or an unknown word gives no state, and the row is refused.
    const auto state = word.isString() ? RowStates::FromWord(word.toString()) : std::nullopt;
    if (!state) {
        why = QStringLiteral("\"state\" is missing or not a row state's word");
        return false;
    }
    record.state = *state;
    CDownloadParams& params = record.params;
    if (row.contains(Key("kept"))) {
        const QJsonObject kept = row.value(Key("kept")).toObject();
        const auto received = ReadCount(kept.value(Key("received")));
        const auto total = ReadCount(kept.value(Key("total")));
        // Once "kept" is there, both of its counts are required. A non-object would read as an
        // empty object, so it is refused by the isObject test.
        if (!row.value(Key("kept")).isObject() || !received || !total) {
            why = QStringLiteral("\"kept\" is not an object with decimal byte counts "
                                 "\"received\" and \"total\"");
            return false;
        }
        params.kept.received = *received;
        params.kept.total = *total;
        if (kept.contains(Key("validator"))) {
            const auto validator = ReadLatin1(kept.value(Key("validator")));
            if (!validator) {
                why = QStringLiteral("the kept validator is not text of characters up to U+00FF");
                return false;
            }
            params.kept.validator = *validator;
        }
        if (kept.contains(Key("file"))) {
            const QJsonObject file = kept.value(Key("file")).toObject();
            const auto device = ReadCount(file.value(Key("device")));
            const auto inode = ReadCount(file.value(Key("inode")));
            const auto size = ReadCount(file.value(Key("size")));
            const auto modified = ReadCount(file.value(Key("modified")));
            // All four identity fields are required together; a partial identity refuses the row.
            if (!kept.value(Key("file")).isObject() || !device || !inode || !size || !modified) {
                why = QStringLiteral("the kept file is not an object of decimal \"device\", "
                                     "\"inode\", \"size\" and \"modified\"");
                return false;
            }
            // The modification time's bits as they are: a time before 1970 is negative.
            params.kept.file = CFileIdentity{*device, *inode, *size, qint64(*modified)};
        }
    }
    // File, the usual kind, is not written; a kind this version does not know would be
    // fetched wrongly.
    if (row.contains(Key("kind"))) {
        const QJsonValue kind = row.value(Key("kind"));
        // A non-string "kind" equals neither text and is refused. "file" leaves the default kind
        // in place.
        if (kind == Key("stream")) {
            params.kind = CDownloadParams::SourceKind::Stream;
        } else if (kind != Key("file")) {
            why = QStringLiteral("\"kind\" is not \"file\" or \"stream\"");
            return false;
        }
    }
    if (row.contains(Key("selection"))) {
        const auto selection = ReadLatin1(row.value(Key("selection")));
        if (!selection) {
            why = QStringLiteral("\"selection\" is not text of characters up to U+00FF");
            return false;
        }
        // The selection round-trips as Latin-1, the same way WriteRow writes it.
        params.selection = QString::fromLatin1(*selection);
    }
    if (row.contains(Key("headers"))) {
        if (!row.value(Key("headers")).isArray()) {
            why = QStringLiteral("\"headers\" is not a list");
            return false;
        }
        const QJsonArray headers = row.value(Key("headers")).toArray();
        // Headers are appended in file order; the first bad one refuses the row, and its number in
        // the message counts from 1.
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const auto header = ReadLatin1(headers.at(i));
            if (!header) {
                why = QStringLiteral("header %1 is not text of characters up to U+00FF").arg(i + 1);
                return false;
            }
            params.headers << *header;
        }
    }
    if (row.contains(Key("container"))) {
        const QJsonValue container = row.value(Key("container"));
        // TargetFiles::IsContainerName alone decides which names pass; RecordProblem checks the
        // same on save.
        if (!container.isString() || !TargetFiles::IsContainerName(container.toString())) {
            why = QStringLiteral("\"container\" is not one to five of a-z and 0-9");
            return false;
        }
        params.container = container.toString();
    }
    if (row.contains(Key("tabCookies"))) {
        if (!row.value(Key("tabCookies")).isBool()) {
            why = QStringLiteral("\"tabCookies\" is not true or false");
            return false;
        }
        // Only true is ever written, so a missing key keeps the default.
        params.sendsTabCookies = row.value(Key("tabCookies")).toBool();
    }
    return true;
}

// The row as a record, or the reason it is refused.
std::optional<CDownloadRecord> ReadRow(const QJsonValue& value, qint64 version, QString& why)
{
    if (!value.isObject()) {
        why = QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject row = value.toObject();
    CDownloadRecord record;
    // Each of the three keys must hold text; an empty name or path passes here and is refused
    // later by RecordProblem.
    for (auto [key, field] :
         {std::pair{"name", &record.name}, std::pair{"path", &record.params.path},
          std::pair{"url", &record.params.url}}) {
        const QJsonValue text = row.value(Key(key));
        if (!text.isString()) {
            why = QStringLiteral("\"%1\" is missing or not text").arg(Key(key));
            return std::nullopt;
        }
        *field = text.toString();
    }
    // Only the type is checked here. Whether the number names an OutputFormat is left to
    // RecordProblem.
    const auto format = ReadWhole(row.value(Key("format")), 0, INT_MAX);
    if (!format) {
        why = QStringLiteral("\"format\" is missing or not a whole number");
        return std::nullopt;
    }
    record.params.format = OutputFormat(*format);
    if (row.contains(Key("percent"))) {
        // kMaxPercent is 2^53, the largest whole number a JSON double holds exactly.
        record.percent = ReadWhole(row.value(Key("percent")), 0, CDownloadListStore::kMaxPercent);
        if (!record.percent) {
            why = QStringLiteral("\"percent\" is not a whole number from 0 to 2^53");
            return std::nullopt;
        }
    }
    for (auto [key, field] :
         {std::pair{"total", &record.total}, std::pair{"received", &record.received}}) {
        if (row.contains(Key(key))) {
            *field = ReadCount(row.value(Key(key)));
            if (!*field) {
                why = QStringLiteral("\"%1\" is not a decimal byte count").arg(Key(key));
                return std::nullopt;
            }
        }
    }
    if (row.contains(Key("reason"))) {
        if (!row.value(Key("reason")).isString()) {
            why = QStringLiteral("\"reason\" is not text");
            return std::nullopt;
        }
        record.reason = row.value(Key("reason")).toString();
    }
    // Version 1 told the state by its Status text and kept nothing more of the download.
    if (!(version == 1 ? ReadStatus(row, record, why) : ReadVersionTwoParts(row, record, why)))
        return std::nullopt;
    // The check that Save runs on every record, so a row is kept only if saving it again would
    // succeed. An empty why means the row passed.
    why = CDownloadListStore::RecordProblem(record);
    return why.isEmpty() ? std::optional(record) : std::nullopt;
}

// The rows of a whole file, or the reason it is refused.
std::optional<QList<CDownloadRecord>> ReadList(const QByteArray& bytes, QString& why)
{
    QJsonParseError parseError;
    // The parser's offset is put into the reason, so the user can find where the set-aside file
    // breaks.
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        why = QStringLiteral("is not JSON (%1 at byte %2)")
                  .arg(parseError.errorString())
                  .arg(parseError.offset);
        return std::nullopt;
    }
    const QJsonObject top = document.object();
    // object() of a document that is not an object gives an empty object, so either case fails
    // here.
    if (!document.isObject() || top.value(Key("format")) != Key(CDownloadListStore::kFormat)) {
        why = QStringLiteral("is not a Quillmoor download list");
        return std::nullopt;
    }
    // A later version may mean rows this one would misread: kept aside like a damaged file.
    const auto version = ReadWhole(top.value(Key("version")), CDownloadListStore::kOldestVersion,
                                   CDownloadListStore::kVersion);
    if (!version) {
        why = QStringLiteral("is not of a version from %1 to %2")
                  .arg(CDownloadListStore::kOldestVersion)
                  .arg(CDownloadListStore::kVersion);
        return std::nullopt;
    }
    if (!top.value(Key("rows")).isArray()) {
        why = QStringLiteral("has no list of rows");
        return std::nullopt;
    }
    const QJsonArray rows = top.value(Key("rows")).toArray();
    QList<CDownloadRecord> records;
    records.reserve(rows.size());
    // One bad row refuses the whole list; its number counts from 1, so a bad third row reads "has
    // a bad row 3: ...".
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString rowWhy;
        auto record = ReadRow(rows.at(i), *version, rowWhy);
        if (!record) {
            why = QStringLiteral("has a bad row %1: %2").arg(i + 1).arg(rowWhy);
            return std::nullopt;
        }
        records << std::move(*record);
    }
    return records;
}

QJsonObject WriteRow(const CDownloadRecord& record)
{
    const CDownloadParams& params = record.params;
    // "state" is always written and "status" never is, so every saved row is a version 2 row.
    QJsonObject row{{Key("name"), record.name},
                    {Key("path"), params.path},
                    {Key("url"), params.url},
                    {Key("format"), int(params.format)},
                    {Key("state"), RowStates::Word(record.state)}};
    if (record.percent)
        row.insert(Key("percent"), *record.percent);
    // Counts go out as decimal strings; ReadCount takes back exactly this form.
    if (record.total)
        row.insert(Key("total"), QString::number(*record.total));
    if (record.received)
        row.insert(Key("received"), QString::number(*record.received));
    if (!record.reason.isEmpty())
        row.insert(Key("reason"), record.reason);
    // An all-zero kept with no validator and no file is left out. ReadVersionTwoParts then reads
    // the row as having kept nothing.
    if (params.kept.received > 0 || params.kept.total > 0 || !params.kept.validator.isEmpty() ||
        params.kept.file) {
        QJsonObject kept{{Key("received"), QString::number(params.kept.received)},
                         {Key("total"), QString::number(params.kept.total)}};
        if (!params.kept.validator.isEmpty())
            kept.insert(Key("validator"), QString::fromLatin1(params.kept.validator));
        if (const auto& file = params.kept.file) {
            kept.insert(Key("file"),
                        QJsonObject{{Key("device"), QString::number(file->device)},
                                    {Key("inode"), QString::number(file->inode)},
                                    {Key("size"), QString::number(file->size)},
                                    {Key("modified"), QString::number(quint64(file->modifiedNs))}});
        }
        row.insert(Key("kept"), kept);
    }
    // "kind" is left out for File, the usual kind: what a row without one means.
    if (params.kind == CDownloadParams::SourceKind::Stream)
        row.insert(Key("kind"), Key("stream"));
    if (!params.selection.isEmpty())
        row.insert(Key("selection"), params.selection);
    if (!params.headers.isEmpty()) {
        QJsonArray headers;
        for (const QByteArray& header : params.headers)
            headers.append(QString::fromLatin1(header));
        row.insert(Key("headers"), headers);
    }
    // The video site's Flash Video needs neither. The cookies themselves are never written:
    // they are asked for again when the row starts again.
    if (!params.container.isEmpty())
        row.insert(Key("container"), params.container);
    if (params.sendsTabCookies)
        row.insert(Key("tabCookies"), true);
    return row;
}

} // namespace

QString CDownloadListStore::DefaultPath()
{
    // The name is appended to the data folder as given; nothing is created until Save.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/downloads.json");
}

// Construction touches no file; the limit applies from the first Load or Save.
CDownloadListStore::CDownloadListStore(QString path, qint64 maxFileSize)
    : m_path(std::move(path)), m_maxFileSize(maxFileSize)
{
}

QString CDownloadListStore::RecordProblem(const CDownloadRecord& record)
{
    const CDownloadParams& params = record.params;
    // Checked first, so a row without a name or path never reaches the later checks.
    if (record.name.isEmpty() || params.path.isEmpty())
        return QStringLiteral("no name or no path");
    // A retry writes where the path says: a relative one into whatever folder the program runs
    // in, one with a NUL into a shorter name than the row shows.
    if (!QDir::isAbsolutePath(params.path) || params.path.contains(QChar(u'\0')))
        return QStringLiteral("path %1 is not an absolute file name").arg(params.path);
    // The format is compared as an int, since ReadRow casts any whole number up to INT_MAX into an
    // OutputFormat.
    if (int(params.format) < int(OutputFormat::Flv) || int(params.format) > int(OutputFormat::Mp3))
        return QStringLiteral("format %1 is not one of 0 to 7").arg(int(params.format));
    // A paused row has ended too: it comes back to be resumed.
    if (!RowStates::Ended(record.state)) {
        // RowStates::Word is only asked for states between 0 and Merging; any other value is shown
        // as its number.
        const bool known = int(record.state) >= 0 && record.state <= RowState::Merging;
        return QStringLiteral("state %1 is not an ended one")
            .arg(known ? RowStates::Word(record.state) : QString::number(int(record.state)));
    }
    // The same range as ReadRow's, so a record built in code is held to what a file may hold.
    if (record.percent && (*record.percent < 0 || *record.percent > kMaxPercent))
        return QStringLiteral("percent %1 is out of range").arg(*record.percent);
    // A total of 0 stands for an unknown whole and allows any received count; this matches
    // ReadStatus.
    if (params.kept.total > 0 && params.kept.received > params.kept.total)
        return QStringLiteral("%1 bytes kept of a whole of %2")
            .arg(params.kept.received)
            .arg(params.kept.total);
    if (!params.container.isEmpty() && !TargetFiles::IsContainerName(params.container))
        return QStringLiteral("container %1 is not one to five of a-z and 0-9")
            .arg(params.container);
    if (!FitsAHeaderLine(params.kept.validator))
        return QStringLiteral("the kept validator holds a line break or NUL");
    // The header number in the message counts from 1, like ReadVersionTwoParts'.
    for (qsizetype i = 0; i < params.headers.size(); ++i) {
        if (!FitsAHeaderLine(params.headers.at(i)))
            return QStringLiteral("header %1 holds a line break or NUL").arg(i + 1);
    }
    return {};
}

QList<CDownloadRecord> CDownloadListStore::Load(QString* problem)
{
    // Every refusal sets the file aside first and reports SetAside's message, which includes where
    // the file went.
    const auto refuse = [this, problem](const QString& why) {
        const QString told = SetAside(why);
        if (problem)
            *problem = told;
        return QList<CDownloadRecord>();
    };
    // Cleared first, so a missing file or a good load leaves no earlier text behind.
    if (problem)
        problem->clear();
    // Without blocking: opening a FIFO to read would wait for a writer for ever.
    const int descriptor =
        ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // A missing file only means no list has been saved yet. Nothing is set aside, and
        // m_damagedInPlace is left as it was.
        if (errno == ENOENT)
            return {};
        return refuse(QStringLiteral("cannot be read: %1").arg(qt_error_string(errno)));
    }
    struct stat info {};
    // fstat looks at the descriptor already open, so the type checked is that of the file actually
    // read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return refuse(QStringLiteral("is not a regular file"));
    }
    QFile file;
    // From here QFile owns the descriptor and closes it. Only when open fails is it closed by
    // hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    }
    // Refused before reading a byte when the size is already over the limit.
    if (file.size() > m_maxFileSize)
        return refuse(QStringLiteral("is larger than %1 bytes").arg(m_maxFileSize));
    // Up to one byte past the limit, so that a file grown since the size check is refused too;
    // in pieces, never a buffer of the limit's size for a small file.
    QByteArray bytes;
    // With the default limit the pieces are 1 MiB, and the last one is shortened so that the total
    // never passes limit+1. A 300-byte file takes one read, and the next read comes back empty.
    while (bytes.size() <= m_maxFileSize) {
        const QByteArray piece =
            file.read(std::min<qint64>(kReadPiece, m_maxFileSize + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > m_maxFileSize)
        return refuse(QStringLiteral("is larger than %1 bytes").arg(m_maxFileSize));
    // An empty piece ends the loop both at the end of the file and on an error; this tells the two
    // apart.
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    file.close();
    QString why;
    auto records = ReadList(bytes, why);
    if (!records)
        return refuse(why);
    // A file that loads well is in place and good, so Save may replace it.
    m_damagedInPlace = false;
    return *records;
}

QString CDownloadListStore::SetAside(const QString& why)
{
    // The stem uses local time to the second, such as downloads.json.damaged-YYYYMMDD-HHMMSS.
    const QString stem = m_path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // The loop tries 1000 names: the stem, then -2 up to -1000. The -1001 name it builds last is
    // never tried.
    for (int n = 2; n <= kMaxAsideNames + 1; ++n) {
        // QFile::rename never replaces an existing file.
        QFile file(m_path);
        // The file is gone from m_path, so Save may write a fresh one there.
        if (file.rename(aside)) {
            m_damagedInPlace = false;
            return QStringLiteral("%1 %2; kept as %3").arg(m_path, why, aside);
        }
        // The rename failed although the name was free, so a retry with another name would not
        // help. The file stays where it is.
        if (!QFileInfo::exists(aside)) {
            m_damagedInPlace = true;
            return QStringLiteral("%1 %2; it could not be renamed to %3: %4")
                .arg(m_path, why, aside, file.errorString());
        }
        // The name was taken, so the next number is tried.
        aside = stem + u'-' + QString::number(n);
    }
    // Every name was taken and the file is still in place; Save will try again before writing.
    m_damagedInPlace = true;
    return QStringLiteral("%1 %2; every name for keeping it aside is taken").arg(m_path, why);
}

bool CDownloadListStore::Save(const QList<CDownloadRecord>& records, QString* error)
{
    // Every failure names the file, and nothing has been committed when it is called.
    const auto fail = [this, error](const QString& why) {
        if (error)
            *error = QStringLiteral("Cannot save the download list to %1: %2").arg(m_path, why);
        return false;
    };
    // SetAside is tried again, and Save refuses while the damaged file still sits at m_path.
    if (m_damagedInPlace) {
        const QString told = SetAside(QStringLiteral("is damaged"));
        if (m_damagedInPlace)
            return fail(told);
    }
    QJsonArray rows;
    // Every record is checked before a byte is written, so one bad record saves none of them.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString problem = RecordProblem(records.at(i));
        if (!problem.isEmpty())
            return fail(
                QStringLiteral("row %1 (%2): %3").arg(i + 1).arg(records.at(i).name, problem));
        rows.append(WriteRow(records.at(i)));
    }
    const QJsonObject top{
        {Key("format"), Key(kFormat)}, {Key("version"), kVersion}, {Key("rows"), rows}};
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
    // Load would set such a file aside, and every row with it.
    if (bytes.size() > m_maxFileSize)
        return fail(QStringLiteral("%1 rows make %2 bytes, more than the %3 a list may have")
                        .arg(records.size())
                        .arg(bytes.size())
                        .arg(m_maxFileSize));
    std::error_code folderError;
    // This reports no error when the folder already exists.
    std::filesystem::create_directories(
        QFile::encodeName(QFileInfo(m_path).absolutePath()).toStdString(), folderError);
    if (folderError)
        return fail(QStringLiteral("cannot create its folder: %1")
                        .arg(QString::fromStdString(folderError.message())));
    QSaveFile file(m_path);
    // Unbuffered: Qt 6.4's QSaveFile commits a file whose buffered tail could not be written,
    // so every write is checked here, and a short one is tried again for the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // A short write carries on from done. A result of 0 or less abandons the temporary file, so
    // the earlier list stays.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(why);
        }
        done += written;
    }
    // The temporary file replaces the list only here; on failure the earlier file stays where it
    // was.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
