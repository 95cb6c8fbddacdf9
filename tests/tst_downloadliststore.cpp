/*
 * Tests the store that writes ended download rows to a JSON list file and reads them back. It
 * checks that saved rows load unchanged, the exact shape of each written row, how version 1 lists
 * are read, how damaged files are set aside, and that a failed save leaves the earlier file alone.
 * init gives each test function, and each data row, a fresh temporary folder, and cleanup deletes
 * it. Inside it Path names files and Entries lists them, so a test can show that no temporary or
 * half-written file stays behind. Helpers build typical records, hand-written file text, and a
 * lowered file-size limit that makes writes fail as a full disk would.
 */
#include "downloadlist/downloadliststore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <limits>
#include <memory>

// Lets CDownloadRecord be a column in QTest data tables and be read back with QFETCH.
Q_DECLARE_METATYPE(CDownloadRecord)

// Bytes as readable text: controls and anything past ASCII as %XX.
QString Shown(const QByteArray& bytes)
{
    // toPercentEncoding keeps letters, digits, "-._~" and the punctuation listed here, and turns
    // every other byte into %XX. A tab becomes "%09" and byte 0xE9 becomes "%E9". "%" is not in
    // the list, so it becomes "%25" and the output stays unambiguous.
    return QString::fromLatin1(bytes.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}"));
}

// Readable failures for QCOMPARE on records and lists of them.
char* toString(const CDownloadRecord& r)
{
    // An unset optional prints as "-", so a missing figure is told apart from a zero one in a
    // failure message.
    const auto number = [](const auto& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    const CDownloadParams& s = r.params;
    QStringList headers;
    for (const QByteArray& header : s.headers)
        headers << Shown(header);
    // Fields are joined with "|" in a fixed order, so a mismatch shows which field differs. The
    // cookies field is not printed.
    const QStringList fields{r.name,
                             s.path,
                             s.url,
                             QString::number(int(s.format)),
                             RowStates::Word(r.state),
                             number(r.percent),
                             number(r.total),
                             number(r.received),
                             r.reason,
                             QStringLiteral("kept %1 of %2 %3")
                                 .arg(s.kept.received)
                                 .arg(s.kept.total)
                                 .arg(Shown(s.kept.validator)),
                             QStringLiteral("kind %1").arg(int(s.kind)),
                             s.converterFolder,
                             headers.join(u','),
                             s.container,
                             s.sendsTabCookies ? QStringLiteral("tab cookies") : QString(),
                             s.selection};
    // QTest frees the string it gets from toString with delete[], which is why the text is copied
    // with qstrdup.
    return qstrdup(("{" + fields.join(u'|') + "}").toUtf8().constData());
}

namespace {

using Records = QList<CDownloadRecord>;

// The list's file name inside each test's folder, and the default for Path.
const QString kFile = QStringLiteral("downloads.json");

// A completed MP3 conversion with every figure set and a kept part holding bytes, a total, a
// validator and a file identity. The name also ends the path, so two calls with different names
// give distinct rows.
CDownloadRecord Finished(const QString& name = QStringLiteral("clip.mp3"))
{
    return CDownloadRecord{
        .name = name,
        .params = {.url = QStringLiteral("http://127.0.0.1:8080/get_video?video_id=a1"),
                   .path = QStringLiteral("/home/ann/Videos/") + name,
                   .format = OutputFormat::Mp3,
                   .kept = {.received = 1048576,
                            .total = 1048576,
                            .validator = "\"a1-v3\"",
                            .file = CFileIdentity{2049, 5242881, 1048576, 1765540000123456789}}},
        .state = RowState::ConversionCompleted,
        .percent = 100,
        .total = 1048576,
        .received = 1048576};
}

// A failed FLV download with its reason, 1480 of 4000 bytes kept and a date validator, but no file
// identity.
CDownloadRecord Failed()
{
    return CDownloadRecord{
        .name = QStringLiteral("clip.flv"),
        .params = {.url = QStringLiteral("http://127.0.0.1:8080/get_video?video_id=b2"),
                   .path = QStringLiteral("/home/ann/Videos/clip.flv"),
                   .format = OutputFormat::Flv,
                   .kept = {.received = 1480,
                            .total = 4000,
                            .validator = "Tue, 15 Nov 1994 12:45:26 GMT"}},
        .state = RowState::Failed,
        .percent = 37,
        .total = 4000,
        .received = 1480,
        .reason = QStringLiteral("HTTP status 503 from http://127.0.0.1:8080/")};
}

// A paused download with two request headers, the second a Cookie header, and 65536 bytes kept of
// a 2^30-byte total.
CDownloadRecord Paused()
{
    return CDownloadRecord{
        .name = QStringLiteral("talk.avi"),
        .params = {.url = QStringLiteral("http://127.0.0.1:8080/get_video?video_id=c3"),
                   .path = QStringLiteral("/home/ann/Videos/talk.avi"),
                   .format = OutputFormat::Xvid,
                   .headers = {"Referer: http://127.0.0.1:8080/watch?v=c3",
                               "Cookie: session=9f; lang=en"},
                   .kept = {.received = 65536, .total = quint64(1) << 30, .validator = "W/\"c3\""}},
        .state = RowState::Paused,
        .percent = 0,
        .total = quint64(1) << 30,
        .received = 65536};
}

// The text of a kept list with rows as given, for files written by hand.
QByteArray ListFile(const QByteArray& rows, const QByteArray& version = "2")
{
    // The version is pasted in as raw JSON, so callers can write "2.0", "1.5" or "\"2\"" and test
    // how the store reads each.
    return "{\"format\": \"quillmoor-download-list\", \"version\": " + version +
           ", \"rows\": " + rows + "}";
}

// One hand-written row of a file of the version given, with fields replaced or dropped
// ("path": null drops "path").
QByteArray Row(const QByteArray& replace = {}, int version = 2)
{
    // The base row stands for one completed MP3 conversion. Version 1 rows carry a numeric status,
    // and version 2 rows carry a state word.
    QJsonObject row{{"name", "clip.mp3"},
                    {"path", "/home/ann/Videos/clip.mp3"},
                    {"url", "http://127.0.0.1:8080/v"},
                    {"format", 7}};
    if (version == 1)
        row.insert("status", 119);
    else
        row.insert("state", "conversion-completed");
    QJsonParseError error;
    // The changes are wrapped in braces, so a caller passes bare pairs. For example, "\"path\":
    // null" parses as {"path": null}.
    const QJsonDocument document = QJsonDocument::fromJson("{" + replace + "}", &error);
    // A mistyped change would leave a good row where a bad one was meant.
    if (error.error != QJsonParseError::NoError)
        qFatal("Row: not JSON: %s", replace.constData());
    const QJsonObject changes = document.object();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A null change removes the key and any other value replaces it. As a result, this helper
        // can never write an explicit null into a row.
        if (it->isNull())
            row.remove(it.key());
        else
            row.insert(it.key(), *it);
    }
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

// The first row of the file at path, as written.
QJsonObject FirstRowWritten(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty object, so the caller's comparisons fail on values rather
    // than on a crash.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value("rows")
        .toArray()
        .at(0)
        .toObject();
}

QByteArray Sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A missing or unreadable file hashes to an empty result, so two checks of a file that never
    // existed compare equal. saveFails relies on this when the trouble leaves no list file at all.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Writes bytes and then spaces blank bytes, in blocks of 1 MiB, so a file past the store's size
// cap can be made without holding it in memory. QVERIFY and QCOMPARE here return only from this
// helper: the failure is recorded, but the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes, qint64 spaces = 0)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
    const QByteArray block(1 << 20, ' ');
    // For example, 64 MiB + 1 - size spaces gives 64 full blocks followed by one short block.
    for (qint64 left = spaces; left > 0; left -= block.size())
        QVERIFY(file.write(block.constData(), std::min<qint64>(left, block.size())) > 0);
}

// Restores an environment variable on destruction.
class EnvironmentGuard final {
public:
    // Remembers at construction whether the variable was set and what it held. name must outlive
    // the guard, as a string literal does.
    explicit EnvironmentGuard(const char* name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        // Telling "unset" from "set to empty" puts back exactly what the environment had before.
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    Q_DISABLE_COPY_MOVE(EnvironmentGuard)

private:
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};

// Lets the process write files of at most limit bytes while it lives, as a full disk would.
class FileSizeLimit final {
public:
    // Saves the current limit and ignores SIGXFSZ, so a write past the limit fails with EFBIG
    // ("File too large") instead of killing the process. Only the soft limit is lowered, so the
    // destructor can raise it again.
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_before;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the old limit before the old signal handler, so no write past the limit can meet
    // the default handler while the limit is still low.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

// The ways saveFails makes a save fail. Each value chooses a different setup in its switch.
enum class SaveTrouble {
    UnderARegularFile,
    PathIsAFolder,
    UnderProc,
    RunningRow,
    // A row text of 8192 characters, which stays within Qt's 16 KiB write buffer, written under a
    // 4096-byte file limit.
    DiskFull,
    // A row text of 65536 characters, longer than the write buffer, so Qt writes it at once.
    DiskFullPastTheBuffer,
};

} // namespace

// Declared outside the anonymous namespace's braces so that QFETCH can name the type in the test
// functions.
Q_DECLARE_METATYPE(SaveTrouble)

// The file that keeps the ended rows between runs: what goes in comes back, a list an earlier
// release wrote is read, and a damaged or foreign file is never lost nor half read.
class TestDownloadListStore final : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init before, and cleanup after, every test function, and does so again for each
    // row of a data table.
    void init();
    void cleanup();
    void defaultPathIsInTheUsersDataFolder();
    // Each _data function fills a table, and QTest runs the test of the same name once per row.
    void roundTrip_data();
    void roundTrip();
    void byteCountsAreExactInTheFile();
    void validatorsAndHeadersComeBackByteForByte_data();
    void validatorsAndHeadersComeBackByteForByte();
    void optionalPartsAreWrittenOnlyWhenTheyHoldSomething_data();
    void optionalPartsAreWrittenOnlyWhenTheyHoldSomething();
    void theConverterFolderIsNotKept();
    void cookiesAreNeverKept();
    void handWrittenFiles_data();
    void handWrittenFiles();
    void versionOneListIsReadAndWrittenBackAsVersionTwo();
    void missingFileIsAnEmptyList();
    void damagedFile_data();
    void damagedFile();
    void setAsideNeverReplacesAnEarlierOne();
    void saveCreatesTheFolder();
    void saveFails_data();
    void saveFails();
    void fifoIsSetAsideWithoutWaiting();
    void whatSaveWritesLoadTakesBack();
    void killedWhileSavingLosesNoRow();
    void saveRefusesWhatLoadWouldNot_data();
    void saveRefusesWhatLoadWouldNot();

private:
    // Only valid between init and cleanup, while m_dir holds a folder.
    QString Path(const QString& name = kFile) const { return m_dir->filePath(name); }
    // The names in the test's folder, sorted.
    QStringList Entries() const;

    // Replaced for each test, and deleting it removes the folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QStringList TestDownloadListStore::Entries() const
{
    // Hidden entries are counted too, so a hidden leftover from a save would show. AllEntries does
    // not take in FIFOs or other special files, which is why the FIFO test filters for System
    // entries.
    return QDir(m_dir->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void TestDownloadListStore::init()
{
    // A fresh, empty folder for each test. If it cannot be made, the test fails here.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDownloadListStore::cleanup()
{
    // Destroying the QTemporaryDir removes its folder and its contents.
    m_dir.reset();
}

void TestDownloadListStore::defaultPathIsInTheUsersDataFolder()
{
    // On Linux, QStandardPaths puts application data under $XDG_DATA_HOME followed by the
    // organization and application names, so pointing it at the test folder keeps the default file
    // inside that folder. The guard restores the variable, but the organization and application
    // names set here stay set for the rest of the run.
    EnvironmentGuard data("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QCOMPARE(CDownloadListStore::DefaultPath(),
             m_dir->path() + "/Local AppWizard-Generated Applications/Quillmoor/downloads.json");
    // The default store saves there, creating the folders.
    CDownloadListStore store;
    QVERIFY(store.Save({Finished()}));
    // The default store and a store given DefaultPath explicitly read the same file.
    QCOMPARE(CDownloadListStore(CDownloadListStore::DefaultPath()).Load(), Records{Finished()});
}

void TestDownloadListStore::roundTrip_data()
{
    QTest::addColumn<Records>("records");
    // Every optional figure unset and nothing kept, so the store must write and read a row without
    // them.
    CDownloadRecord bare = Finished();
    bare.percent.reset();
    bare.total.reset();
    bare.received.reset();
    bare.params.kept = {};
    CDownloadRecord quoted = Failed();
    // Quotes, backslashes, accented letters, CJK and an emoji outside the Basic Multilingual Plane
    // all test JSON escaping, and the emoji also tests surrogate pairs.
    quoted.name = QStringLiteral("Ünïcødé \"quoted\" 'clip' \\ 日本語 😀.flv");
    quoted.params.path = QStringLiteral("/home/ann/Vidéos/") + quoted.name;
    quoted.params.url = QStringLiteral("http://127.0.0.1:8080/vidéo?name=\"日本語\"&x=\\");
    quoted.reason =
        QStringLiteral("Cannot write \"%1\": No space left on device").arg(quoted.params.path);
    // 2^40 and 2^40 - 1 need more than 32 bits and must come back unchanged.
    CDownloadRecord huge = Finished(QStringLiteral("huge.flv"));
    huge.total = quint64(1) << 40;
    huge.received = (quint64(1) << 40) - 1;
    huge.percent = 99;
    huge.params.kept = {.received = (quint64(1) << 40) - 1, .total = quint64(1) << 40};
    // 2^53 + 1 = 9007199254740993 is the first integer a double cannot hold, and the total is the
    // largest quint64. Both must survive exactly.
    CDownloadRecord largest = Failed();
    largest.total = std::numeric_limits<quint64>::max();
    largest.received = (quint64(1) << 53) + 1;
    largest.params.kept.total = std::numeric_limits<quint64>::max();
    largest.params.kept.received = (quint64(1) << 53) + 1;
    // A percent above 100 is kept as it is, and the total is unset.
    CDownloadRecord pastLength = Failed();
    pastLength.percent = 103;
    pastLength.total.reset();
    pastLength.reason.clear();
    // The largest percent the store accepts. The refusal of kMaxPercent + 1 = 9007199254740993
    // below shows this is 2^53.
    CDownloadRecord largestPercent = Finished();
    largestPercent.percent = CDownloadListStore::kMaxPercent;
    // Zero figures must come back as zero, not as unset.
    CDownloadRecord plainFlv = Finished(QStringLiteral("plain.flv"));
    plainFlv.params.format = OutputFormat::Flv;
    plainFlv.state = RowState::DownloadCompleted;
    plainFlv.percent = 0;
    plainFlv.total = 0;
    plainFlv.received = 0;
    plainFlv.params.kept = {};
    // Bytes kept with a total of 0 stand for a body of unknown length.
    CDownloadRecord noLength = Paused();
    noLength.params.kept = {.received = 700};
    // received equals total, the boundary that "more bytes kept than the whole" must not trip.
    CDownloadRecord whole = Failed();
    whole.params.kept.received = whole.params.kept.total;
    // Every unsigned part of the identity at its maximum and the signed time at its minimum, so no
    // part may pass through a narrower or unsigned type.
    CDownloadRecord widest = Paused();
    widest.params.kept.file =
        CFileIdentity{std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max(),
                      65536, std::numeric_limits<qint64>::min()};
    CDownloadRecord beforeEpoch = Paused();
    // A modified time of -1 checks that negative times are kept.
    beforeEpoch.params.kept.file = CFileIdentity{1, 2, 65536, -1};
    // Set after whole was copied from Failed, but before the row is added to the table, so the row
    // carries this reason.
    whole.reason = QStringLiteral("The converter stopped at 12%");

    QTest::newRow("nothing kept") << Records{};
    QTest::newRow("a finished conversion, every figure") << Records{Finished()};
    QTest::newRow("a failed download with its reason") << Records{Failed()};
    QTest::newRow("a paused download with its headers, to be resumed") << Records{Paused()};
    QTest::newRow("no percent, size, bytes or kept file") << Records{bare};
    QTest::newRow("non-ASCII, quotes and backslash in name, path, address and reason")
        << Records{quoted};
    QTest::newRow("a 2^40-byte total") << Records{huge};
    QTest::newRow("the largest 64-bit total, received just past 2^53") << Records{largest};
    QTest::newRow("a conversion that ran past its length: 103%") << Records{pastLength};
    QTest::newRow("a percent of 2^53") << Records{largestPercent};
    QTest::newRow("zero figures on a kept FLV") << Records{plainFlv};
    QTest::newRow("kept bytes of a body of unknown length") << Records{noLength};
    QTest::newRow("a whole body kept, its conversion failed") << Records{whole};
    QTest::newRow("the widest file identity") << Records{widest};
    QTest::newRow("a file last written before 1970") << Records{beforeEpoch};
    // Repeats Finished on purpose: equal rows must both be kept, in the order given.
    QTest::newRow("several rows keep their order")
        << Records{Failed(), Finished(QStringLiteral("b.mp3")), bare, Paused(), Finished()};
}

void TestDownloadListStore::roundTrip()
{
    QFETCH(Records, records);
    // The first save of two rows must be replaced whole by the second, even when the second list
    // is empty.
    CDownloadListStore store(Path());
    // A first list is replaced whole by the second.
    QVERIFY(store.Save({Failed(), Paused()}));
    QString error;
    QVERIFY2(store.Save(records, &error), qPrintable(error));
    // Preset so that the check can show Load clears problem on success rather than leaving it
    // alone.
    QString problem = QStringLiteral("untouched");
    QCOMPARE(CDownloadListStore(Path()).Load(&problem), records);
    QCOMPARE(problem, QString());
    // Nothing but the file: no temporary file stays behind.
    QCOMPARE(Entries(), QStringList{kFile});
}

// Byte counts are decimal strings: a JSON number would round anything above 2^53.
void TestDownloadListStore::byteCountsAreExactInTheFile()
{
    CDownloadRecord record = Finished();
    record.total = std::numeric_limits<quint64>::max();
    record.received = (quint64(1) << 53) + 1;
    record.params.kept.total = std::numeric_limits<quint64>::max() - 1;
    record.params.kept.received = (quint64(1) << 53) + 3;
    QVERIFY(CDownloadListStore(Path()).Save({record}));
    QFile file(Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(top.value("format"), QJsonValue("quillmoor-download-list"));
    QCOMPARE(top.value("version"), QJsonValue(2));
    const QJsonObject row = top.value("rows").toArray().at(0).toObject();
    // 2^64 - 1 written as a decimal string.
    QCOMPARE(row.value("total"), QJsonValue("18446744073709551615"));
    // 2^53 + 1, which a JSON number would round to 2^53.
    QCOMPARE(row.value("received"), QJsonValue("9007199254740993"));
    const QJsonObject kept = row.value("kept").toObject();
    // The kept counts differ from the row's own figures, so the check shows each is written from
    // its own field.
    QCOMPARE(kept.value("total"), QJsonValue("18446744073709551614"));
    QCOMPARE(kept.value("received"), QJsonValue("9007199254740995"));
    // percent and format stay JSON numbers, format 7 being Mp3, unlike the byte counts.
    QCOMPARE(row.value("percent"), QJsonValue(100));
    QCOMPARE(row.value("format"), QJsonValue(7));
    QCOMPARE(row.value("state"), QJsonValue("conversion-completed"));
    // The version 1 status key is never written, and an empty reason leaves out its key.
    QVERIFY(!row.contains("status"));
    QVERIFY(!row.contains("reason"));
}

void TestDownloadListStore::validatorsAndHeadersComeBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("validator");
    QTest::addColumn<QByteArrayList>("headers");
    // Validators are opaque bytes sent back to the server, so quotes and "W/" must survive
    // unchanged.
    QTest::newRow("an ETag in quotes") << QByteArray("\"abc\"") << QByteArrayList{};
    QTest::newRow("a weak ETag") << QByteArray("W/\"x\"") << QByteArrayList{};
    QTest::newRow("a Last-Modified date")
        << QByteArray("Tue, 15 Nov 1994 12:45:26 GMT") << QByteArrayList{};
    QTest::newRow("headers with quotes, a backslash and a tab")
        << QByteArray("\"abc\"")
        << QByteArrayList{"Referer: http://127.0.0.1:8080/watch?v=c3", "Cookie: a=\"b\"; c=d\\e",
                          "X-Tab:\tvalue"};
    // Bytes past ASCII are Latin-1 characters in the file, not UTF-8 read as text.
    QTest::newRow("bytes past ASCII")
        << QByteArray("\"caf\xe9-\xff\"") << QByteArrayList{"X-Title: caf\xe9 \xa0\xff"};
    // An empty validator must be left out of kept rather than written as "".
    QTest::newRow("headers without a validator")
        << QByteArray() << QByteArrayList{"Referer: http://127.0.0.1:8080/watch?v=c3"};
}

void TestDownloadListStore::validatorsAndHeadersComeBackByteForByte()
{
    QFETCH(QByteArray, validator);
    QFETCH(QByteArrayList, headers);
    CDownloadRecord record = Paused();
    record.params.kept.validator = validator;
    record.params.headers = headers;
    QString error;
    QVERIFY2(CDownloadListStore(Path()).Save({record}, &error), qPrintable(error));
    QString problem;
    QCOMPARE(CDownloadListStore(Path()).Load(&problem), Records{record});
    QCOMPARE(problem, QString());

    // One character a byte, so that a reader of the text sees the header as it was sent.
    const QJsonObject row = FirstRowWritten(Path());
    // QJsonObject::value gives Undefined for a missing key, so an empty validator must have no key
    // at all.
    QCOMPARE(row.value("kept").toObject().value("validator"),
             validator.isEmpty() ? QJsonValue(QJsonValue::Undefined)
                                 : QJsonValue(QString::fromLatin1(validator)));
    QJsonArray written;
    for (const QByteArray& header : headers)
        written.append(QString::fromLatin1(header));
    // An empty header list leaves out the headers key.
    QCOMPARE(row.value("headers"),
             headers.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(written));
}

void TestDownloadListStore::optionalPartsAreWrittenOnlyWhenTheyHoldSomething_data()
{
    QTest::addColumn<CDownloadRecord>("record");
    QTest::addColumn<QStringList>("rowKeys");
    QTest::addColumn<QStringList>("keptKeys");
    CDownloadRecord bare = Paused();
    bare.percent.reset();
    bare.total.reset();
    bare.received.reset();
    bare.params.kept = {};
    bare.params.headers.clear();
    // The keys every row has, already in sorted order.
    const QStringList bareKeys{"format", "name", "path", "state", "url"};
    const QStringList withKept = QStringList(bareKeys) << "kept";
    // When kept is written, it holds both counts even when one is zero. For example, keptBytes has
    // received 1 and total 0, yet both keys appear.
    const QStringList counts{"received", "total"};
    CDownloadRecord keptBytes = bare;
    keptBytes.params.kept.received = 1;
    CDownloadRecord keptLength = bare;
    keptLength.params.kept.total = 1;
    CDownloadRecord keptValidator = bare;
    keptValidator.params.kept.validator = "\"abc\"";
    CDownloadRecord headers = bare;
    headers.params.headers = {"Referer: http://127.0.0.1:8080/"};
    CDownloadRecord container = bare;
    container.params.container = QStringLiteral("webm");
    CDownloadRecord tabCookies = bare;
    tabCookies.params.sendsTabCookies = true;
    // A stream kind is written only when it is not the default, together with the selection.
    CDownloadRecord stream = bare;
    stream.params.kind = CDownloadParams::SourceKind::Stream;
    stream.params.selection = QStringLiteral("hls-720+audio");

    // Each row builds a record with one optional part set, and gives the row keys and kept keys
    // the saved file must have.
    QTest::newRow("nothing kept, no headers") << bare << bareKeys << QStringList{};
    QTest::newRow("kept bytes only") << keptBytes << withKept << counts;
    QTest::newRow("a kept length only") << keptLength << withKept << counts;
    QTest::newRow("a validator only")
        << keptValidator << withKept << (QStringList(counts) << "validator");
    QTest::newRow("headers") << headers << (QStringList(bareKeys) << "headers") << QStringList{};
    QTest::newRow("a source's container")
        << container << (QStringList(bareKeys) << "container") << QStringList{};
    QTest::newRow("sent the browser's cookies")
        << tabCookies << (QStringList(bareKeys) << "tabCookies") << QStringList{};
    QTest::newRow("a stream and its formats") << stream
                                              << (QStringList(bareKeys) << "kind"
                                                                        << "selection")
                                              << QStringList{};
}

// An empty part is left out, so that a row says only what it holds.
void TestDownloadListStore::optionalPartsAreWrittenOnlyWhenTheyHoldSomething()
{
    QFETCH(CDownloadRecord, record);
    QFETCH(QStringList, rowKeys);
    QFETCH(QStringList, keptKeys);
    QVERIFY(CDownloadListStore(Path()).Save({record}));
    const QJsonObject row = FirstRowWritten(Path());
    // QJsonObject::keys returns keys sorted, so the expected list is sorted to match. The kept
    // keys are already given in order.
    QStringList sorted = rowKeys;
    sorted.sort();
    QCOMPARE(row.keys(), sorted);
    QCOMPARE(row.value("kept").toObject().keys(), keptKeys);
    // Leaving parts out must not change what Load gives back.
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{record});
}

// The converter's folder is where the running program is: a path kept from another
// installation would be wrong.
void TestDownloadListStore::theConverterFolderIsNotKept()
{
    CDownloadRecord record = Finished();
    record.params.converterFolder = QStringLiteral("/opt/quillmoor-1.2/bin");
    QString error;
    QVERIFY2(CDownloadListStore(Path()).Save({record}, &error), qPrintable(error));
    // Load gives an empty converter folder, so the expected record drops it.
    record.params.converterFolder.clear();
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{record});
    QFile file(Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checks the raw bytes, so the path cannot be hidden anywhere else in the file.
    QVERIFY(!file.readAll().contains("quillmoor-1.2"));
}

// The browser's cookies are asked for again whenever the row starts: never on disk.
void TestDownloadListStore::cookiesAreNeverKept()
{
    CDownloadRecord record = Paused();
    record.params.sendsTabCookies = true;
    // Only the cookies field is dropped. A Cookie request header, like the one Paused carries, is
    // a header and survives the round trip.
    record.params.cookies = {"127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\tsecret-7f3a"};
    QString error;
    QVERIFY2(CDownloadListStore(Path()).Save({record}, &error), qPrintable(error));
    QFile file(Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("secret-7f3a"));
    // Load gives no cookies, so the expected record has none either.
    record.params.cookies.clear();
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{record});
}

void TestDownloadListStore::handWrittenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("records");
    // Matches Row's defaults: format 7 reads as Mp3, and both status 119 in version 1 and
    // "conversion-completed" in version 2 read as ConversionCompleted.
    CDownloadRecord plain{.name = "clip.mp3",
                          .params = {.url = "http://127.0.0.1:8080/v",
                                     .path = "/home/ann/Videos/clip.mp3",
                                     .format = OutputFormat::Mp3},
                          .state = RowState::ConversionCompleted};
    // From a version 1 row with status 121, an empty address and received "0". An empty address is
    // accepted, and "0" reads as a received figure of 0.
    CDownloadRecord failed = plain;
    failed.state = RowState::Failed;
    failed.params.url.clear();
    failed.reason = "timed out";
    failed.received = 0;
    // In version 1, a paused row's total and received figures also become its kept part, so it can
    // resume from 1480 of 4000.
    CDownloadRecord paused = plain;
    paused.state = RowState::Paused;
    paused.percent = 37;
    paused.total = 4000;
    paused.received = 1480;
    paused.params.kept = {.received = 1480, .total = 4000};
    // Without a total, version 1 bytes cannot be kept: the figures stay but kept is empty.
    CDownloadRecord noSize = paused;
    noSize.total.reset();
    noSize.params.kept = {};
    // received 5000 is above total 4000, so version 1 drops kept and the row starts over, while
    // its figures stay as written. Version 2 refuses the same case outright.
    CDownloadRecord tooMany = paused;
    tooMany.received = 5000;
    tooMany.params.kept = {};
    // Version 2 kept bytes with a total of "0", a body of unknown length.
    CDownloadRecord noLength = plain;
    noLength.params.kept.received = 700;
    CDownloadRecord whole = plain;
    whole.params.kept = {.received = 4000, .total = 4000, .validator = "\"abc\""};
    CDownloadRecord latin1 = plain;
    latin1.params.headers = {"X-Note: caf\xe9\tok"};

    // A one-row list of the given version, with the row's changes applied.
    const auto file = [](const QByteArray& change, int version) {
        return ListFile("[" + Row(change, version) + "]", QByteArray::number(version));
    };
    QTest::newRow("version 1: no optional fields") << file({}, 1) << Records{plain};
    QTest::newRow("version 1: a field it does not know is passed over")
        << file("\"colour\": \"blue\"", 1) << Records{plain};
    QTest::newRow("version 1: an empty address, a reason and zero bytes")
        << file("\"status\": 121, \"url\": \"\", \"reason\": \"timed out\", \"received\": \"0\"", 1)
        << Records{failed};
    // A version of 1.0 counts as 1, while 1.5 is refused as damaged: a whole number in any
    // spelling is accepted.
    QTest::newRow("version 1 written as 1.0")
        << ListFile("[" + Row({}, 1) + "]", "1.0") << Records{plain};
    // Those releases continued a paused or failed row from what its cells showed.
    QTest::newRow("version 1: the file held what the row's bytes and size say")
        << file("\"status\": 127, \"percent\": 37, \"total\": \"4000\", \"received\": \"1480\"", 1)
        << Records{paused};
    QTest::newRow("version 1: bytes of no known size: nothing kept")
        << file("\"status\": 127, \"percent\": 37, \"received\": \"1480\"", 1) << Records{noSize};
    QTest::newRow("version 1: more bytes than the size: nothing kept, the row starts over")
        << file("\"status\": 127, \"percent\": 37, \"total\": \"4000\", \"received\": \"5000\"", 1)
        << Records{tooMany};
    // Version 1 reading ignores the later state and kept keys, so the row's status 119 still
    // decides its state.
    QTest::newRow("version 1: a state word and kept part are not version 1's")
        << file("\"state\": \"failed\", \"kept\": {\"received\": \"1\", \"total\": \"2\"}", 1)
        << Records{plain};

    QTest::newRow("version 2: no optional fields") << file({}, 2) << Records{plain};
    QTest::newRow("version 2: a field it does not know is passed over")
        << file("\"colour\": \"blue\"", 2) << Records{plain};
    // In version 2 the status key is ignored and the state word decides.
    QTest::newRow("version 2: its state is read, not a status")
        << file("\"status\": 121", 2) << Records{plain};
    QTest::newRow("version 2 written as 2.0")
        << ListFile("[" + Row() + "]", "2.0") << Records{plain};
    // Written defaults equal unset ones: kind "file", no headers and zero kept counts load as
    // plain.
    QTest::newRow("version 2: kind file, no headers, nothing kept")
        << file("\"kind\": \"file\", \"headers\": [], \"kept\": {\"received\": \"0\", "
                "\"total\": \"0\"}",
                2)
        << Records{plain};
    QTest::newRow("version 2: kept bytes of a body of unknown length")
        << file("\"kept\": {\"received\": \"700\", \"total\": \"0\"}", 2) << Records{noLength};
    QTest::newRow("version 2: a whole body kept, with its validator")
        << file("\"kept\": {\"received\": \"4000\", \"total\": \"4000\", \"validator\": "
                "\"\\\"abc\\\"\"}",
                2)
        << Records{whole};
    QTest::newRow("version 2: a header with a tab and a Latin-1 letter")
        << file("\"headers\": [\"X-Note: caf\\u00e9\\tok\"]", 2) << Records{latin1};
}

void TestDownloadListStore::handWrittenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Records, records);
    // A good hand-written file must load with no problem and must not be set aside.
    WriteFile(Path(), bytes);
    QString problem;
    QCOMPARE(CDownloadListStore(Path()).Load(&problem), records);
    QCOMPARE(problem, QString());
    QCOMPARE(Entries(), QStringList{kFile});
}

// A list as the release before kept rows' downloads wrote it: its rows come back with their
// states and what their files held, and the next save writes the current version.
void TestDownloadListStore::versionOneListIsReadAndWrittenBackAsVersionTwo()
{
    // Status and format numbers are paired with states and formats in expected below: status 111
    // with DownloadCompleted, 119 with ConversionCompleted, 121 with Failed and 127 with Paused.
    // The last row has no figures.
    WriteFile(Path(), R"({
    "format": "quillmoor-download-list",
    "rows": [
        {
            "format": 0,
            "name": "intro.flv",
            "path": "/home/ann/Videos/intro.flv",
            "percent": 100,
            "received": "5242880",
            "status": 111,
            "total": "5242880",
            "url": "http://127.0.0.1:8080/get_video?video_id=a1"
        },
        {
            "format": 7,
            "name": "song.mp3",
            "path": "/home/ann/Music/song.mp3",
            "percent": 100,
            "received": "1048576",
            "status": 119,
            "total": "1048576",
            "url": "http://127.0.0.1:8080/get_video?video_id=b2"
        },
        {
            "format": 1,
            "name": "clip.mp4",
            "path": "/home/ann/Videos/clip.mp4",
            "percent": 37,
            "reason": "HTTP status 503 from http://127.0.0.1:8080/",
            "received": "1480",
            "status": 121,
            "total": "4000",
            "url": "http://127.0.0.1:8080/get_video?video_id=c3"
        },
        {
            "format": 6,
            "name": "talk.avi",
            "path": "/home/ann/Videos/talk.avi",
            "percent": 50,
            "received": "9007199254740993",
            "status": 127,
            "total": "18014398509481984",
            "url": "http://127.0.0.1:8080/get_video?video_id=d4"
        },
        {
            "format": 0,
            "name": "late.flv",
            "path": "/home/ann/Videos/late.flv",
            "reason": "http://127.0.0.1:8080/get_video?video_id=e5: timed out",
            "status": 121,
            "url": "http://127.0.0.1:8080/get_video?video_id=e5"
        }
    ],
    "version": 1
}
)");
    // Builds a record that has only its address, path, format and state, and no figures.
    const auto row = [](const char* name, const char* folder, OutputFormat format, RowState state,
                        const char* id) {
        return CDownloadRecord{
            .name = name,
            .params = {.url = QStringLiteral("http://127.0.0.1:8080/get_video?video_id=") + id,
                       .path = QStringLiteral("/home/ann/%1/%2").arg(folder, name),
                       .format = format},
            .state = state};
    };
    Records expected{
        row("intro.flv", "Videos", OutputFormat::Flv, RowState::DownloadCompleted, "a1"),
        row("song.mp3", "Music", OutputFormat::Mp3, RowState::ConversionCompleted, "b2"),
        row("clip.mp4", "Videos", OutputFormat::IPod, RowState::Failed, "c3"),
        row("talk.avi", "Videos", OutputFormat::Xvid, RowState::Paused, "d4"),
        row("late.flv", "Videos", OutputFormat::Flv, RowState::Failed, "e5")};
    // As in version 1, the row's figures also become its kept part.
    const auto figures = [](CDownloadRecord& record, qint64 percent, quint64 received,
                            quint64 total) {
        record.percent = percent;
        record.received = received;
        record.total = total;
        record.params.kept = {.received = received, .total = total};
    };
    figures(expected[0], 100, 5242880, 5242880);
    figures(expected[1], 100, 1048576, 1048576);
    figures(expected[2], 37, 1480, 4000);
    expected[2].reason = "HTTP status 503 from http://127.0.0.1:8080/";
    // total is 2^54 = 18014398509481984 and received is 2^53 + 1. Both must be read exactly from
    // their strings.
    figures(expected[3], 50, (quint64(1) << 53) + 1, quint64(1) << 54);
    // late.flv has a reason but no figures, so nothing is kept for it.
    expected[4].reason = "http://127.0.0.1:8080/get_video?video_id=e5: timed out";

    CDownloadListStore store(Path());
    QString problem;
    const Records records = store.Load(&problem);
    QCOMPARE(problem, QString());
    QCOMPARE(records, expected);
    QCOMPARE(Entries(), QStringList{kFile});

    QString error;
    // Saving what was loaded must write version 2.
    QVERIFY2(store.Save(records, &error), qPrintable(error));
    QFile file(Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(top.value("version"), QJsonValue(2));
    QStringList states;
    for (const QJsonValue value : top.value("rows").toArray()) {
        const QJsonObject written = value.toObject();
        QVERIFY2(!written.contains("status"), qPrintable(written.value("name").toString()));
        states << written.value("state").toString();
    }
    // DownloadCompleted is written as "completed", and every other state by its word.
    QCOMPARE(states,
             (QStringList{"completed", "conversion-completed", "failed", "paused", "failed"}));
    // The kept counts, taken from the version 1 figures, are written as exact decimal strings.
    QCOMPARE(
        top.value("rows").toArray().at(3).toObject().value("kept"),
        QJsonValue(QJsonObject{{"received", "9007199254740993"}, {"total", "18014398509481984"}}));
    // A version 2 file written from version 1 rows loads back to the same records.
    QCOMPARE(CDownloadListStore(Path()).Load(&problem), expected);
    QCOMPARE(problem, QString());
}

void TestDownloadListStore::missingFileIsAnEmptyList()
{
    // A missing file is not an error: problem is cleared, nothing is set aside and no file is
    // made.
    QString problem = QStringLiteral("untouched");
    QCOMPARE(CDownloadListStore(Path()).Load(&problem), Records{});
    QCOMPARE(problem, QString());
    QCOMPARE(Entries(), QStringList{});
}

void TestDownloadListStore::damagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Blank bytes appended after the given bytes, to push a file past the size cap.
    QTest::addColumn<qint64>("spaces"); // appended after bytes
    const QByteArray good = ListFile("[" + Row() + "]");

    // The explicit size keeps the leading NUL and every byte after it.
    QTest::newRow("garbage bytes") << QByteArray("\x00\xff\xfe garbage\n", 13) << 0ll;
    QTest::newRow("an empty file") << QByteArray() << 0ll;
    // The first half of a good file, cut in the middle of its JSON.
    QTest::newRow("truncated JSON") << good.left(good.size() / 2) << 0ll;
    QTest::newRow("a JSON array") << QByteArray("[" + Row() + "]") << 0ll;
    QTest::newRow("a JSON string") << QByteArray("\"quillmoor-download-list\"") << 0ll;
    QTest::newRow("no format marker") << QByteArray("{\"version\": 2, \"rows\": []}") << 0ll;
    QTest::newRow("another program's format marker")
        << QByteArray("{\"format\": \"someone-else\", \"version\": 2, \"rows\": []}") << 0ll;
    // Versions other than 1 and 2 are refused: newer, zero, fractional and text alike.
    QTest::newRow("a newer version") << ListFile("[" + Row() + "]", "3") << 0ll;
    QTest::newRow("version 0") << ListFile("[]", "0") << 0ll;
    QTest::newRow("version 1.5") << ListFile("[]", "1.5") << 0ll;
    QTest::newRow("version as text") << ListFile("[]", "\"2\"") << 0ll;
    QTest::newRow("no version") << QByteArray("{\"format\": \"quillmoor-download-list\", "
                                              "\"rows\": []}")
                                << 0ll;
    QTest::newRow("rows not a list") << ListFile("{}") << 0ll;
    QTest::newRow("a row that is not an object") << ListFile("[\"clip.mp3\"]") << 0ll;

    // What both versions' rows share is refused in either.
    for (const int version : {1, 2}) {
        const auto bad = [version](const char* what, const QByteArray& change) {
            QTest::addRow("version %d: %s", version, what)
                << ListFile("[" + Row(change, version) + "]", QByteArray::number(version)) << 0ll;
        };
        bad("format 8", "\"format\": 8");
        bad("format -1", "\"format\": -1");
        bad("format 1.5", "\"format\": 1.5");
        // 1e300 parses as a double but is no format number.
        bad("format 1e300", "\"format\": 1e300");
        bad("no format", "\"format\": null");
        bad("a row without a path", "\"path\": null");
        bad("a row without a name", "\"name\": null");
        bad("an empty path", "\"path\": \"\"");
        bad("an empty name", "\"name\": \"\"");
        bad("a row without an address", "\"url\": null");
        bad("a name that is a number", "\"name\": 7");
        bad("a reason that is a number", "\"reason\": 7");
        bad("a negative percent", "\"percent\": -1");
        bad("a fractional percent", "\"percent\": 2.5");
        // 1e17 is above 2^53, where a double cannot hold every integer exactly.
        bad("a percent past 2^53", "\"percent\": 1e17");
        bad("a negative byte count", "\"total\": \"-5\"");
        // 2^64, one more than a quint64 holds.
        bad("a byte count past 64 bits", "\"total\": \"18446744073709551616\"");
        bad("a byte count with a sign", "\"received\": \"+5\"");
        bad("an empty byte count", "\"received\": \"\"");
        // A byte count must be a decimal string: a JSON number above 2^53 could already have been
        // rounded when written.
        bad("a byte count as a number, which may have been rounded", "\"total\": 1024");
        // A retry would write into the program's working folder, or to a shorter name.
        bad("a relative path", "\"path\": \"Videos/clip.mp3\"");
        bad("a path with a NUL", "\"path\": \"/home/ann/clip.mp3\\u0000.sh\"");
    }

    const auto v1 = [](const QByteArray& change) {
        return ListFile("[" + Row(change, 1) + "]", "1");
    };
    // A running or converting row cannot be ended, so its status is refused.
    QTest::newRow("version 1: a running job's status (Downloading)")
        << v1("\"status\": 110") << 0ll;
    QTest::newRow("version 1: a conversion's status (Converting)") << v1("\"status\": 118") << 0ll;
    QTest::newRow("version 1: the id of a text that is no status") << v1("\"status\": 126") << 0ll;
    QTest::newRow("version 1: status as text") << v1("\"status\": \"111\"") << 0ll;
    QTest::newRow("version 1: a state word instead of a status")
        << v1("\"status\": null, \"state\": \"paused\"") << 0ll;
    // One bad row anywhere makes the whole file damaged: Load takes no row of it.
    QTest::newRow("version 1: one bad row among good ones: none is taken")
        << ListFile("[" + Row({}, 1) + "," + Row("\"status\": 109", 1) + "," + Row({}, 1) + "]",
                    "1")
        << 0ll;

    const auto v2 = [](const QByteArray& change) { return ListFile("[" + Row(change) + "]"); };
    QTest::newRow("a state word of no state") << v2("\"state\": \"done\"") << 0ll;
    // A kept file identity must have its inode.
    QTest::newRow("a kept file without its inode")
        << v2("\"kept\": {\"received\": \"5\", \"total\": \"9\", \"file\": {\"device\": \"1\", "
              "\"size\": \"5\", \"modified\": \"7\"}}")
        << 0ll;
    // The identity's modified time must be a string, like the byte counts.
    QTest::newRow("a kept file's time as a number")
        << v2("\"kept\": {\"received\": \"5\", \"total\": \"9\", \"file\": {\"device\": \"1\", "
              "\"inode\": \"2\", \"size\": \"5\", \"modified\": 7}}")
        << 0ll;
    // State words are matched exactly, including case.
    QTest::newRow("a state word in capitals") << v2("\"state\": \"Completed\"") << 0ll;
    QTest::newRow("a running job's state") << v2("\"state\": \"downloading\"") << 0ll;
    QTest::newRow("a queued conversion's state") << v2("\"state\": \"conversion-queued\"") << 0ll;
    QTest::newRow("a state as a status id") << v2("\"state\": 119") << 0ll;
    QTest::newRow("a status instead of a state") << v2("\"state\": null, \"status\": 119") << 0ll;
    // The same all-or-nothing rule holds in version 2.
    QTest::newRow("one bad row among good ones: none is taken")
        << ListFile("[" + Row() + "," + Row("\"state\": \"starting\"") + "," + Row() + "]") << 0ll;
    QTest::newRow("kept not an object") << v2("\"kept\": \"1480\"") << 0ll;
    QTest::newRow("kept without a total") << v2("\"kept\": {\"received\": \"1480\"}") << 0ll;
    QTest::newRow("kept bytes as a number")
        << v2("\"kept\": {\"received\": 1480, \"total\": \"4000\"}") << 0ll;
    // Version 2 refuses more kept bytes than the whole, where version 1 only dropped kept.
    QTest::newRow("more bytes kept than the whole")
        << v2("\"kept\": {\"received\": \"4001\", \"total\": \"4000\"}") << 0ll;
    // CR LF inside a validator would start another request header when the validator is sent back.
    QTest::newRow("a validator with CR LF, which would start another header")
        << v2("\"kept\": {\"received\": \"1\", \"total\": \"2\", "
              "\"validator\": \"\\\"a\\\"\\r\\nX-Injected: 1\"}")
        << 0ll;
    QTest::newRow("a validator with a NUL")
        << v2("\"kept\": {\"received\": \"1\", \"total\": \"2\", \"validator\": \"a\\u0000b\"}")
        << 0ll;
    // A validator is one byte per character, so a character above U+00FF has no byte to stand for.
    QTest::newRow("a validator with a character past U+00FF")
        << v2("\"kept\": {\"received\": \"1\", \"total\": \"2\", \"validator\": \"\\u0100\"}")
        << 0ll;
    QTest::newRow("a validator that is a number")
        << v2("\"kept\": {\"received\": \"1\", \"total\": \"2\", \"validator\": 7}") << 0ll;
    QTest::newRow("an unknown kind") << v2("\"kind\": \"torrent\"") << 0ll;
    QTest::newRow("a kind that is a number") << v2("\"kind\": 0") << 0ll;
    QTest::newRow("headers not a list") << v2("\"headers\": \"Referer: x\"") << 0ll;
    QTest::newRow("a header that is a number") << v2("\"headers\": [\"Referer: x\", 7]") << 0ll;
    // Headers are refused for any CR, LF or NUL, and for any character that has no single byte.
    QTest::newRow("a header with LF") << v2("\"headers\": [\"A: 1\\nB: 2\"]") << 0ll;
    QTest::newRow("a header with CR") << v2("\"headers\": [\"A: 1\\rB: 2\"]") << 0ll;
    QTest::newRow("a header with a NUL") << v2("\"headers\": [\"A: 1\\u0000\"]") << 0ll;
    QTest::newRow("a header with a character past U+00FF")
        << v2("\"headers\": [\"A: \\u20ac\"]") << 0ll;
    // A container names the download's file beside the target: it must stay a plain word.
    QTest::newRow("a container that climbs out of its folder")
        << v2("\"container\": \"/../../x\"") << 0ll;
    QTest::newRow("a container in capitals") << v2("\"container\": \"MP4\"") << 0ll;
    // Six characters is one more than the five a container may have.
    QTest::newRow("a container too long") << v2("\"container\": \"abcdef\"") << 0ll;
    QTest::newRow("an empty container") << v2("\"container\": \"\"") << 0ll;
    QTest::newRow("tab cookies as text") << v2("\"tabCookies\": \"yes\"") << 0ll;

    // Valid JSON but for its size: only the cap refuses it.
    QTest::newRow("a good list padded past 64 MiB")
        << good << qint64(CDownloadListStore::kMaxFileSize + 1 - good.size());
}

// A file that is not a good list of ours gives an empty list and is kept aside byte for byte,
// so that the next save, which works, cannot destroy it.
void TestDownloadListStore::damagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, spaces);
    // Hashed before Load, to prove the set-aside copy is byte for byte the same.
    WriteFile(Path(), bytes, spaces);
    const QByteArray hash = Sha256(Path());
    CDownloadListStore store(Path());
    QString problem;
    QCOMPARE(store.Load(&problem), Records{});

    const QStringList entries = Entries();
    // A single entry means the file was moved aside: nothing stays under the list's name.
    QCOMPARE(entries.size(), 1);
    const QString aside = entries.constFirst();
    // The set-aside name is the list's name, ".damaged-", eight digits, a dash and six digits,
    // following the time format used in setAsideNeverReplacesAnEarlierOne.
    QVERIFY2(QRegularExpression(QStringLiteral("^downloads\\.json\\.damaged-\\d{8}-\\d{6}$"))
                 .match(aside)
                 .hasMatch(),
             qPrintable(aside));
    QCOMPARE(Sha256(Path(aside)), hash);
    // The problem names both where the list was and where it went.
    QVERIFY2(problem.contains(Path()) && problem.contains(Path(aside)), qPrintable(problem));

    QString error;
    // A later save writes a new list and leaves the set-aside copy untouched.
    QVERIFY2(store.Save({Failed()}, &error), qPrintable(error));
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{Failed()});
    QCOMPARE(Sha256(Path(aside)), hash);
    QCOMPARE(Entries(), (QStringList{kFile, aside}));
}

// Set-aside files of this second and the next already exist: a new one takes another name.
void TestDownloadListStore::setAsideNeverReplacesAnEarlierOne()
{
    // Files for the second before Load and the two after are made first, so any name built from
    // the clock at Load time is already taken.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int second = -1; second <= 2; ++second) {
        const QString name =
            kFile + ".damaged-" + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        WriteFile(Path(name), "earlier " + name.toUtf8());
        earlier << name;
    }
    WriteFile(Path(), "damaged");
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{});
    QStringList added = Entries();
    for (const QString& name : earlier) {
        // removeAll returning 1 shows each earlier file is still there, once. The content check
        // shows none was overwritten.
        QCOMPARE(added.removeAll(name), 1);
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "earlier " + name.toUtf8());
    }
    // Exactly one new name was added. Only its prefix is checked, since it cannot take any of the
    // time-only names.
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.constFirst().startsWith(kFile + ".damaged-"), qPrintable(added.constFirst()));
    QFile file(Path(added.constFirst()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("damaged"));
}

void TestDownloadListStore::saveCreatesTheFolder()
{
    // Two missing folders, with spaces in their names, that Save must create.
    const QString path = Path("new folder/and another/downloads.json");
    QString error;
    QVERIFY2(CDownloadListStore(path).Save({Finished()}, &error), qPrintable(error));
    QCOMPARE(CDownloadListStore(path).Load(), Records{Finished()});
}

void TestDownloadListStore::saveFails_data()
{
    QTest::addColumn<SaveTrouble>("trouble");
    QTest::addColumn<QString>("reason");
    // Each row gives the text the save error must end with.
    QTest::newRow("its folder would be under a regular file")
        << SaveTrouble::UnderARegularFile << "Not a directory";
    QTest::newRow("the path is a folder")
        << SaveTrouble::PathIsAFolder << "Filename refers to a directory";
    QTest::newRow("under /proc") << SaveTrouble::UnderProc << "No such file or directory";
    QTest::newRow("a running job's row is refused before anything is written")
        << SaveTrouble::RunningRow << "state downloading is not an ended one";
    // Qt buffers writes of up to 16 KiB and writes longer ones at once: both must be checked.
    QTest::newRow("the disk takes no more: the earlier file stays whole")
        << SaveTrouble::DiskFull << "File too large";
    QTest::newRow("the disk takes no more of a list larger than Qt's write buffer")
        << SaveTrouble::DiskFullPastTheBuffer << "File too large";
}

// A save that fails says where and why, and leaves an earlier file and its folder as they
// were: no half file, no temporary file.
void TestDownloadListStore::saveFails()
{
    QFETCH(SaveTrouble, trouble);
    QFETCH(QString, reason);
    // Path stays the default file name unless the setup below moves it.
    QString path = Path();
    Records records{Finished(), Failed()};
    // Only the disk-full cases set a limit, held here so it can be dropped just after the failing
    // save.
    std::unique_ptr<FileSizeLimit> limit;
    switch (trouble) {
    case SaveTrouble::UnderARegularFile:
        // A regular file where the list's folder would need to be.
        WriteFile(Path("plain"), "a file");
        path = Path("plain/downloads.json");
        break;
    case SaveTrouble::PathIsAFolder:
        // A folder takes the list's own name.
        QVERIFY(QDir(m_dir->path()).mkdir(kFile));
        break;
    case SaveTrouble::UnderProc:
        path = QStringLiteral("/proc/quillmoor-test/downloads.json");
        break;
    case SaveTrouble::RunningRow:
        // A list saved first, so that the check can show the refused save leaves it whole.
        QVERIFY(CDownloadListStore(path).Save({Failed()}));
        records[1].state = RowState::Downloading;
        break;
    case SaveTrouble::DiskFull:
    case SaveTrouble::DiskFullPastTheBuffer:
        QVERIFY(CDownloadListStore(path).Save({Failed()}));
        // Makes the list larger than the 4096-byte limit set next. The earlier list was saved
        // before the limit, so only the new file meets it.
        records[0].reason = QString(trouble == SaveTrouble::DiskFull ? 8192 : 65536, u'x');
        limit = std::make_unique<FileSizeLimit>(4096);
        break;
    }
    // Taken after setup, so that the check sees only what the failing save changes.
    const QStringList before = Entries();
    // Always hashes the default name in the test folder. Where the save goes elsewhere, or the
    // name is a folder, this compares empty results.
    const QByteArray hash = Sha256(Path());

    QString error;
    QVERIFY(!CDownloadListStore(path).Save(records, &error));
    // Lifted at once, so that nothing after the failing save runs under the lowered limit.
    limit.reset();
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.endsWith(reason), qPrintable(error));
    QCOMPARE(Entries(), before);
    QCOMPARE(Sha256(Path()), hash);
    // Where a list was saved first, that list must still load as it was.
    if (trouble == SaveTrouble::RunningRow || trouble == SaveTrouble::DiskFull ||
        trouble == SaveTrouble::DiskFullPastTheBuffer)
        QCOMPARE(CDownloadListStore(path).Load(), Records{Failed()});
}

void TestDownloadListStore::fifoIsSetAsideWithoutWaiting()
{
    // Opening a FIFO to read would wait for a writer for ever, and the window with it.
    QCOMPARE(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
    QString problem;
    CDownloadListStore store(Path());
    QCOMPARE(store.Load(&problem), Records{});
    // Load returns at once with no rows and names the cause.
    QVERIFY2(problem.contains("is not a regular file"), qPrintable(problem));
    // Set aside, as a damaged list is.
    const QStringList aside = QDir(m_dir->path()).entryList({kFile + ".damaged-*"}, QDir::System);
    QCOMPARE(aside.size(), 1);
    // The list's name is free again, so the save below can write a regular file there.
    QVERIFY(!QFileInfo::exists(Path()));
    QVERIFY(store.Save({Failed()}));
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{Failed()});
}

void TestDownloadListStore::whatSaveWritesLoadTakesBack()
{
    Records rows;
    // Distinct names give fifty different rows.
    for (int i = 0; i < 50; ++i)
        rows << Finished(QStringLiteral("clip%1.mp3").arg(i));
    QVERIFY(CDownloadListStore(Path()).Save(rows));
    // The size of that file becomes the limit of the store below.
    const qint64 size = QFileInfo(Path()).size();

    // A list of just the largest size is written and read back whole.
    CDownloadListStore limited(Path(), size);
    QVERIFY(limited.Save(rows));
    QString problem;
    QCOMPARE(CDownloadListStore(Path(), size).Load(&problem), rows);
    QCOMPARE(problem, QString());
    // One row more is refused, and the list written before stays.
    QString error;
    // Any extra row makes the text longer than the limit, so the save is refused before it
    // replaces anything.
    QVERIFY(!limited.Save(rows + Records{Finished()}, &error));
    QVERIFY2(error.contains(QStringLiteral("more than the %1").arg(size)), qPrintable(error));
    // The file from the earlier save still loads through a store with the same limit.
    QCOMPARE(CDownloadListStore(Path(), size).Load(), rows);
}

void TestDownloadListStore::killedWhileSavingLosesNoRow()
{
    // Lists of some megabytes, so that the writer is killed in the middle of one as often as
    // not; each round leaves either list whole, never less.
    constexpr int kRows = 20000;
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        // The writer program the macro names is given the list's path and kRows.
        writer.start(QStringLiteral(QUILLMOOR_LIST_STORE_WRITER), {Path(), QString::number(kRows)});
        // Waits for the writer's first output, so the kill happens while it is at work.
        QVERIFY(writer.waitForReadyRead(60000));
        // Delays of round * 37 % 300 ms: 0, 37, 74 up to 296, then 33, 70 and 107, spread over the
        // writer's saves.
        QTest::qWait(round * 37 % 300);
        // On Unix, kill sends SIGKILL, so the writer cannot finish or clean up, and exits as a
        // crash.
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        QString problem;
        // An empty problem means the file was never found damaged, so nothing was set aside.
        const qsizetype rows = CDownloadListStore(Path()).Load(&problem).size();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Whichever list was on disk when the writer died must be whole: kRows or kRows + 1 rows,
        // never fewer.
        QVERIFY2(rows == kRows || rows == kRows + 1, qPrintable(QString::number(rows)));
    }
}

void TestDownloadListStore::saveRefusesWhatLoadWouldNot_data()
{
    QTest::addColumn<CDownloadRecord>("record");
    QTest::addColumn<QString>("reason");
    // Each case starts from Paused, so only the one change differs from a good record.
    const auto changed = [](auto change) {
        CDownloadRecord record = Paused();
        change(record);
        return record;
    };
    QTest::newRow("no name") << changed([](auto& r) { r.name.clear(); }) << "no name or no path";
    QTest::newRow("no path") << changed([](auto& r) { r.params.path.clear(); })
                             << "no name or no path";
    QTest::newRow("a relative path")
        << changed([](auto& r) { r.params.path = QStringLiteral("clip.avi"); })
        << "path clip.avi is not an absolute file name";
    // The expected message holds the NUL itself, as the path does.
    QTest::newRow("a path with a NUL")
        << changed([](auto& r) { r.params.path = QStringLiteral("/v/a") + QChar(0) + "b"; })
        << QStringLiteral("path /v/a%1b is not an absolute file name").arg(QChar(0));
    QTest::newRow("format 8") << changed([](auto& r) { r.params.format = OutputFormat(8); })
                              << "format 8 is not one of 0 to 7";
    QTest::newRow("format -1") << changed([](auto& r) { r.params.format = OutputFormat(-1); })
                               << "format -1 is not one of 0 to 7";
    // Every state that is not an ended one is refused, each named by its word.
    for (const RowState state : {RowState::Starting, RowState::Downloading, RowState::Cancelling,
                                 RowState::ConversionQueued, RowState::Converting}) {
        QTest::addRow("state %s", qPrintable(RowStates::Word(state)))
            << changed([state](auto& r) { r.state = state; })
            << QStringLiteral("state %1 is not an ended one").arg(RowStates::Word(state));
    }
    QTest::newRow("a negative percent")
        << changed([](auto& r) { r.percent = -1; }) << "percent -1 is out of range";
    // kMaxPercent + 1 = 2^53 + 1 = 9007199254740993.
    QTest::newRow("a percent past 2^53")
        << changed([](auto& r) { r.percent = CDownloadListStore::kMaxPercent + 1; })
        << "percent 9007199254740993 is out of range";
    QTest::newRow("more bytes kept than the whole")
        << changed([](auto& r) { r.params.kept = {.received = 4001, .total = 4000}; })
        << "4001 bytes kept of a whole of 4000";
    QTest::newRow("a validator with CR LF")
        << changed([](auto& r) { r.params.kept.validator = "\"a\"\r\nX-Injected: 1"; })
        << "the kept validator holds a line break or NUL";
    QTest::newRow("a validator with a NUL")
        << changed([](auto& r) { r.params.kept.validator = QByteArray("\"a\0b\"", 5); })
        << "the kept validator holds a line break or NUL";
    // Paused has two headers, and the message counts them from 1, so the second is "header 2".
    QTest::newRow("a second header with LF")
        << changed([](auto& r) { r.params.headers[1] += "\nX-Injected: 1"; })
        << "header 2 holds a line break or NUL";
    QTest::newRow("a header with CR") << changed([](auto& r) { r.params.headers[0] += '\r'; })
                                      << "header 1 holds a line break or NUL";
    QTest::newRow("a header with a NUL")
        << changed([](auto& r) { r.params.headers[0] = QByteArray("A: \0", 4); })
        << "header 1 holds a line break or NUL";
    // A container must be one to five characters of a-z and 0-9, so a slash is refused.
    QTest::newRow("a container with a slash")
        << changed([](auto& r) { r.params.container = QStringLiteral("a/b"); })
        << "container a/b is not one to five of a-z and 0-9";
}

// A row that could not be read back is not written, and nothing of the list is: the file keeps
// the list saved before.
void TestDownloadListStore::saveRefusesWhatLoadWouldNot()
{
    QFETCH(CDownloadRecord, record);
    QFETCH(QString, reason);
    // RecordProblem gives the same text that Save ends its error with.
    QCOMPARE(CDownloadListStore::RecordProblem(record), reason);
    QVERIFY(CDownloadListStore(Path()).Save({Failed()}));
    const QByteArray hash = Sha256(Path());

    QString error;
    // The bad record is second, after a good one, so the check shows the good row is not written
    // either.
    QVERIFY(!CDownloadListStore(Path()).Save({Finished(), record}, &error));
    QVERIFY2(error.contains(Path()), qPrintable(error));
    // Rows are counted from 1, and each is named with its record name before the reason.
    QVERIFY2(error.endsWith(QStringLiteral("row 2 (%1): %2").arg(record.name, reason)),
             qPrintable(error));
    // The earlier file is unchanged and no other entry appears, so the refusal came before any
    // writing.
    QCOMPARE(Sha256(Path()), hash);
    QCOMPARE(Entries(), QStringList{kFile});
    QCOMPARE(CDownloadListStore(Path()).Load(), Records{Failed()});
}

// A QCoreApplication without a GUI is enough for a store that only reads and writes files.
QTEST_GUILESS_MAIN(TestDownloadListStore)
#include "tst_downloadliststore.moc"
