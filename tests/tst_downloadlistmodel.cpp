/*
 * Tests the Download List model through its public calls. It covers the static texts for sizes,
 * speeds and row states, then rows that CDownloadThread jobs drive through AddJobRow and the Show…
 * reports, kept records brought back with AddRecord, and questions about clashing target paths.
 * Most tests build a fresh model, add one row per job (rows are found by job address), feed it
 * reports and compare cell texts or tooltips. The last three tests call the model from std::thread
 * workers. Their changes reach the find and path queries at once, but the view's rows and signals
 * change only when the UI thread runs Refresh or its event loop.
 */
#include "downloadlist/downloadlistmodel.h"
#include "engine/downloadthread.h"
#include "engine/targetfiles.h"
#include "res/stringtable.h"

#include <QSignalSpy>
#include <QTest>

#include <array>
#include <atomic>
#include <thread>

using Model = CDownloadListModel;

// A listed row: its target, format and source container.
struct Listed {
    // The structured binding in writesAnyOf unpacks these fields in declaration order, so
    // reordering them would swap what goes into path, format and container.
    QString path;
    OutputFormat format;
    QString container;
};
// QTest::addColumn needs QList<Listed> known to the metatype system; without this declaration
// writesAnyOf_data does not compile.
Q_DECLARE_METATYPE(QList<Listed>)

namespace {

// A download of nothing into path, as the rows need one.
CDownloadParams ParamsAt(const QString& path)
{
    // Every other field keeps its CDownloadParams default, so format, container and url are the
    // defaults unless a test sets them afterwards.
    CDownloadParams params;
    params.path = path;
    return params;
}

// Reads every column in order, which the expected lists follow: file name, Status, Progress, Size,
// Downloaded, Speed, full path.
QStringList RowTexts(const Model& model, int row)
{
    QStringList texts;
    for (int c = 0; c < Model::ColumnCount; ++c)
        texts << model.CellText(row, c);
    return texts;
}

} // namespace

// The Download List's rows: the texts of every operation, and workers writing at once.
class TestDownloadListModel final : public QObject {
    Q_OBJECT

private slots:
    // QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
    // slot of the same name.
    void sizeText_data();
    void sizeText();
    void speedText_data();
    void speedText();
    void timeLeft_data();
    void timeLeft();
    void continuedTransferCountsItsRateFromWhereItWent();
    void keptRowsComeBackAsTheyWere();
    void rowStates_data();
    void rowStates();
    void downloadProgress_data();
    void downloadProgress();
    void rowThroughAConversion();
    void addJobRowReusesTheJobsRow();
    void isPathListed_data();
    void isPathListed();
    void writesAnyOf_data();
    void writesAnyOf();
    void operationsWithoutARowChangeNothing();
    void removedRowLeavesOnTheNextRefresh();
    void viewsLearnOfWorkerReportsInBatches();
    void concurrentWritersStayInTheirRows();
};

// Up to 1,024 bytes the text is whole KB with no decimal. Above that it is KB to one decimal until
// 1 MiB is passed, then MB. Worked: 1,025 / 1,024 = 1.001 gives 1.0KB, and 4,294,967,295 /
// 1,048,576 = 4,095.9999 rounds to 4096.0MB.
void TestDownloadListModel::sizeText_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << quint64(0) << "0KB";
    QTest::newRow("one byte") << quint64(1) << "1KB";
    QTest::newRow("1,024 bytes") << quint64(1024) << "1KB";
    QTest::newRow("1,025 bytes") << quint64(1025) << "1.0KB";
    QTest::newRow("exactly 1 MiB") << quint64(1048576) << "1024.0KB";
    QTest::newRow("1 MiB and a byte") << quint64(1048577) << "1.0MB";
    // The last two rows, 2^31 and 2^32 − 1 bytes, lie past the signed 32-bit range.
    QTest::newRow("2 GiB") << quint64(2147483648u) << "2048.0MB";
    QTest::newRow("4 GiB less a byte") << quint64(4294967295u) << "4096.0MB";
}

void TestDownloadListModel::sizeText()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    // SizeText is static, so no model is built.
    QCOMPARE(Model::SizeText(bytes), text);
}

void TestDownloadListModel::speedText_data()
{
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint32>("elapsedMs");
    QTest::addColumn<QString>("text");

    // The expected texts follow from the rate in bytes per millisecond: 1,536,000 / 3,000 = 512
    // gives 512.0KB/Sec, and 1,000,000 / 1,500 = 666.67 gives 666.7KB/Sec. Below one byte per
    // millisecond it is whole bytes: 999 / 1,001 × 1,024 = 1,021.9, shown as 1021. At 2,097,152 /
    // 1,001 = 2,095 per millisecond, dividing by 1,024 gives 2.05, shown as 2.0MB/Sec.
    QTest::newRow("below a byte per ms") << quint64(999) << 1001u << "1021Bytes/Sec";
    QTest::newRow("one byte per ms") << quint64(1001) << 1001u << "1.0KB/Sec";
    QTest::newRow("whole KB") << quint64(1536000) << 3000u << "512.0KB/Sec";
    QTest::newRow("rounded KB") << quint64(1000000) << 1500u << "666.7KB/Sec";
    QTest::newRow("MB") << quint64(2097152) << 1001u << "2.0MB/Sec";
}

void TestDownloadListModel::speedText()
{
    QFETCH(quint64, received);
    QFETCH(quint32, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(Model::SpeedText(received, elapsedMs), text);
}

void TestDownloadListModel::timeLeft_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint32>("elapsedMs");
    QTest::addColumn<QString>("tip"); // the row's tooltip

    // 250,000 bytes in 5 s is 50 a millisecond, so the 750,000 left take 15 s: 0:15. For hours,
    // 1,000,000 bytes in 1,001 ms is about 999,001 a second, and the 3,999,000,000 left take
    // 4,002.99 s. That is cut to 4,002 s, which reads 1:06:42.
    QTest::newRow("seconds") << quint64(1000000) << quint64(250000) << 5000u << "Time left: 0:15";
    QTest::newRow("hours") << quint64(4000000000u) << quint64(1000000) << 1001u
                           << "Time left: 1:06:42";
    // Under 1,000 ms there is no rate, so the tooltip is the Status cell's text.
    QTest::newRow("no rate yet: the cell's own text")
        << quint64(1000000) << quint64(250000) << 900u << "Downloading";
    // Here the seconds left, about 2^62 × 4,233,600, exceed 2^64, and the test expects the Status
    // text in place of a time.
    QTest::newRow("2^62 bytes announced, one came in 49 days: no estimate, the cell's own text")
        << (quint64(1) << 62) << quint64(1) << 4233600000u << "Downloading";
    // One byte a second leaves 2^49 − 2 seconds: 156,374,987,061 hours and 1,710 s, that is 28:30.
    // Hours are never folded into days.
    QTest::newRow("2^49 bytes at a byte a second: far, but still told")
        << (quint64(1) << 49) << quint64(2) << 2000u << "Time left: 156374987061:28:30";
}

void TestDownloadListModel::timeLeft()
{
    QFETCH(quint64, total);
    QFETCH(quint64, received);
    QFETCH(quint32, elapsedMs);
    QFETCH(QString, tip);
    Model model;
    CDownloadThread job;
    model.AddJobRow(&job, QStringLiteral("a"), ParamsAt(QStringLiteral("/a")));
    // A report at zero received and zero ms fixes the total and the starting point, so the second
    // report's rate is received over elapsedMs.
    model.ShowDownloadProgress(&job, total, 0, 0);
    model.ShowDownloadProgress(&job, total, received, elapsedMs);
    // The time-left estimate is carried as the Status cell's tooltip.
    QCOMPARE(model.index(0, Model::Status).data(Qt::ToolTipRole).toString(), tip);
}

void TestDownloadListModel::continuedTransferCountsItsRateFromWhereItWent()
{
    Model model;
    CDownloadThread job;
    model.AddJobRow(&job, QStringLiteral("a"), ParamsAt(QStringLiteral("/a")));
    // Continued at 900,000 of 1,000,000 bytes; 50,000 more in 5 s is 10 bytes a millisecond.
    // A piece within the first millisecond says 0 ms too: it starts nothing.
    model.ShowDownloadProgress(&job, 1000000, 900000, 0);
    // The starting point stays at 900,000. Had this report moved it to 900,512, the rate would be
    // 49,488 / 5,000 = 9.9 and the text 9.9KB/Sec.
    model.ShowDownloadProgress(&job, 1000000, 900512, 0);
    model.ShowDownloadProgress(&job, 1000000, 950000, 5000);
    QCOMPARE(model.CellText(0, Model::Speed), QStringLiteral("10.0KB/Sec"));
    // The Speed cell's tooltip gives the same estimate: 50,000 bytes left at 10 a millisecond is 5
    // s.
    QCOMPARE(model.index(0, Model::Speed).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Time left: 0:05"));
}

void TestDownloadListModel::rowStates_data()
{
    QTest::addColumn<RowState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word"); // in the kept list's file
    // What a row in the state allows: kept between sessions, taken by Clear Completed, dragged
    // out, Resume, Retry, and Play at 100%.
    QTest::addColumn<QList<bool>>("allows");

    // The last flag is true here, so the in-progress states allow Play at 100%. Among all the
    // rows, only Failed and Paused refuse it.
    const QList<bool> none{false, false, false, false, false, true};
    QTest::newRow("starting") << RowState::Starting << "Starting"
                              << "starting" << none;
    QTest::newRow("downloading") << RowState::Downloading << "Downloading"
                                 << "downloading" << none;
    QTest::newRow("cancelling") << RowState::Cancelling << "Cancelling"
                                << "cancelling" << none;
    // Both completed states show "Completed" but keep distinct words, and rowStates checks that
    // TextId and FromTextId still tell them apart.
    QTest::newRow("downloaded") << RowState::DownloadCompleted << "Completed"
                                << "completed" << QList<bool>{true, true, true, false, false, true};
    QTest::newRow("conversion queued") << RowState::ConversionQueued << "Conversion Queued"
                                       << "conversion-queued" << none;
    QTest::newRow("converting") << RowState::Converting << "Converting"
                                << "converting" << none;
    QTest::newRow("converted") << RowState::ConversionCompleted << "Completed"
                               << "conversion-completed"
                               << QList<bool>{true, true, true, false, false, true};
    // Failed is ended and finished but not complete, and it is the only state here that allows
    // Retry.
    QTest::newRow("failed: never played, even at 100%")
        << RowState::Failed << "Failed"
        << "failed" << QList<bool>{true, true, false, false, true, false};
    // Paused is the only state here that allows Resume. It is kept between sessions but is not
    // finished, so Clear Completed leaves it.
    QTest::newRow("paused: not played, even at 100%")
        << RowState::Paused << "Paused"
        << "paused" << QList<bool>{true, false, false, true, false, false};
    QTest::newRow("merging a stream's parts") << RowState::Merging << "Merging"
                                              << "merging" << none;
}

void TestDownloadListModel::rowStates()
{
    QFETCH(RowState, state);
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(QList<bool>, allows);

    // Each state is checked both ways: its text through the string table and back by id, and its
    // kept-list word and back.
    QCOMPARE(RowStates::Text(state), text);
    QCOMPARE(LoadResString(RowStates::TextId(state)), text);
    QCOMPARE(RowStates::FromTextId(RowStates::TextId(state)), state);
    QCOMPARE(RowStates::Word(state), word);
    QCOMPARE(RowStates::FromWord(word), state);
    QCOMPARE((QList<bool>{RowStates::Ended(state), RowStates::Finished(state),
                          RowStates::Complete(state), RowStates::CanResume(state),
                          RowStates::CanRetry(state), RowStates::CanPlay(state, 100)}),
             allows);
    // Below 100% no state allows Play, and neither does an unknown percentage.
    QVERIFY(!RowStates::CanPlay(state, 99));
    QVERIFY(!RowStates::CanPlay(state, std::nullopt));
    // FromWord matches case exactly, so an upper-cased word gives no state.
    QCOMPARE(RowStates::FromWord(word.toUpper()), std::nullopt);
}

void TestDownloadListModel::keptRowsComeBackAsTheyWere()
{
    Model model;
    std::array<CDownloadThread, 3> jobs;
    // Jobs that have run (to nothing: they have no address) and ended.
    for (auto& job : jobs) {
        job.start();
        job.wait();
    }
    // The second converts to MP3, the third to a format of no known number, which converts as
    // Xvid does.
    const OutputFormat formats[] = {OutputFormat::Flv, OutputFormat::Mp3,
                                    static_cast<OutputFormat>(42)};
    // Each row gets its own path, URL and name, and reaches 2,048 of 4,096 bytes just past the
    // first second.
    for (size_t i = 0; i < jobs.size(); ++i) {
        CDownloadParams params = ParamsAt(QStringLiteral("/v/n%1").arg(i));
        params.url = QStringLiteral("http://127.0.0.1/get_video?video_id=%1").arg(i);
        params.format = formats[i];
        model.AddJobRow(&jobs[i], QStringLiteral("n%1").arg(i), params);
        model.ShowDownloadProgress(&jobs[i], 4096, 2048, 1001);
    }
    model.ShowDownloadCompleted(&jobs[0]);
    model.ShowFailed(&jobs[1], QStringLiteral("ffmpeg /v/n1: exit status 1:\nUnknown encoder"));
    // The one still downloading has not ended, whatever its job did: it is not kept.
    const QList<CDownloadRecord> records = model.Records();
    // Only the completed and failed rows are ended, so Records holds those two in row order.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].state, RowState::DownloadCompleted);
    QCOMPARE(records[0].params.format, OutputFormat::Flv);
    QCOMPARE(records[0].params.url, QStringLiteral("http://127.0.0.1/get_video?video_id=0"));
    QCOMPARE(records[1].params.format, OutputFormat::Mp3);
    // The kept reason has its newline turned into a space.
    QCOMPARE(records[1].reason, QStringLiteral("ffmpeg /v/n1: exit status 1: Unknown encoder"));
    // RecordOf still answers for a row that Records leaves out.
    QCOMPARE(model.RecordOf(2).params.format, OutputFormat::Xvid);

    // AddRecord rebuilds rows with no job behind them, and Records, every cell and the path
    // queries must match the first model.
    Model restored;
    for (const CDownloadRecord& record : records)
        restored.AddRecord(record);
    QCOMPARE(restored.Records(), records);
    for (int c = 0; c < Model::ColumnCount; ++c)
        QCOMPARE(restored.CellText(1, c), model.CellText(1, c));
    // A restored row has no job behind it, so JobOf gives null.
    QCOMPARE(restored.JobOf(0), nullptr);
    // Found despite the capitals, since paths compare folding A to Z.
    QVERIFY(restored.IsPathListed(QStringLiteral("/V/N0")));
    QVERIFY(restored.CanRetry(1));
    // Both restored rows, completed and failed, count as finished, so Clear Completed takes both.
    QCOMPARE(restored.ClearCompleted(), 2);
}

void TestDownloadListModel::downloadProgress_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint32>("elapsedMs");
    QTest::addColumn<QStringList>("cells"); // Status, Progress, Size, Downloaded, Speed

    // 62,914,560 bytes is 60 MiB and 52,428,800 is 50 MiB. 50 / 60 = 83.3 shows as 83%, although
    // received × 100 here is 5,242,880,000, beyond 32 bits.
    QTest::newRow("first report") << quint64(62914560) << quint64(0) << 0u
                                  << QStringList{"Downloading", "0%", "60.0MB", "0KB", ""};
    QTest::newRow("large file does not wrap")
        << quint64(62914560) << quint64(52428800) << 900u
        << QStringList{"Downloading", "83%", "60.0MB", "50.0MB", ""};
    QTest::newRow("over 2 GiB") << quint64(3221225472u) << quint64(2684354560u) << 900u
                                << QStringList{"Downloading", "83%", "3072.0MB", "2560.0MB", ""};
    // The Speed cell stays empty up to 1,000 ms and fills from 1,001 ms: 2,048 / 1,001 = 2.05
    // bytes a millisecond shows as 2.0KB/Sec.
    QTest::newRow("exactly 1000 ms shows no speed")
        << quint64(4096) << quint64(2048) << 1000u
        << QStringList{"Downloading", "50%", "4.0KB", "2.0KB", ""};
    QTest::newRow("1001 ms shows the speed")
        << quint64(4096) << quint64(2048) << 1001u
        << QStringList{"Downloading", "50%", "4.0KB", "2.0KB", "2.0KB/Sec"};
    // A zero total leaves the row as it was added: Starting, with empty cells, whatever was
    // received.
    QTest::newRow("total 0 changes nothing")
        << quint64(0) << quint64(10) << 5000u << QStringList{"Starting", "", "", "", ""};
}

void TestDownloadListModel::downloadProgress()
{
    QFETCH(quint64, total);
    QFETCH(quint64, received);
    QFETCH(quint32, elapsedMs);
    QFETCH(QStringList, cells);

    Model model;
    CDownloadThread job;
    model.AddJobRow(&job, QStringLiteral("clip.flv"), ParamsAt(QStringLiteral("/tmp/clip.flv")));
    model.ShowDownloadProgress(&job, total, received, elapsedMs);
    // The five data cells sit between the name in front and the full path at the end.
    QCOMPARE(RowTexts(model, 0), QStringList{"clip.flv"} << cells << "/tmp/clip.flv");
}

void TestDownloadListModel::rowThroughAConversion()
{
    Model model;
    CDownloadThread job;
    model.AddJobRow(&job, QStringLiteral("clip.mp3"), ParamsAt(QStringLiteral("/v/clip.mp3")));
    // 1,500 bytes in 1,500 ms is one byte a millisecond: 1.0KB/Sec.
    model.ShowDownloadProgress(&job, 2048, 1500, 1500);
    QCOMPARE(model.CellText(0, Model::Speed), QStringLiteral("1.0KB/Sec"));

    // Completion sets Progress to 100% and clears Speed but keeps Size and Downloaded: 1,500 /
    // 1,024 = 1.46 shows as 1.5KB.
    model.ShowDownloadCompleted(&job);
    QCOMPARE(RowTexts(model, 0),
             (QStringList{"clip.mp3", "Completed", "100%", "2.0KB", "1.5KB", "", "/v/clip.mp3"}));
    // Queuing a conversion starts Progress again at 0%.
    model.ShowConversionQueued(&job);
    QCOMPARE(model.CellText(0, Model::Status), QStringLiteral("Conversion Queued"));
    QCOMPARE(model.CellText(0, Model::Progress), QStringLiteral("0%"));
    model.ShowConversionProgress(&job, 0, 5); // no duration yet: nothing to show
    QCOMPARE(model.CellText(0, Model::Status), QStringLiteral("Conversion Queued"));
    // The first count is the duration and the second the position. 216 / 212 = 1.019 shows as
    // 101%, so the percentage is not capped at 100.
    model.ShowConversionProgress(&job, 212, 216);
    QCOMPARE(model.CellText(0, Model::Status), QStringLiteral("Converting"));
    QCOMPARE(model.CellText(0, Model::Progress), QStringLiteral("101%"));
    // Conversion completion brings back the texts the row had after its download.
    model.ShowConversionCompleted(&job);
    QCOMPARE(RowTexts(model, 0),
             (QStringList{"clip.mp3", "Completed", "100%", "2.0KB", "1.5KB", "", "/v/clip.mp3"}));
    // A failure report still takes effect after completion.
    model.ShowFailed(&job, QStringLiteral("reason"));
    QCOMPARE(model.CellText(0, Model::Status), QStringLiteral("Failed"));
}

void TestDownloadListModel::addJobRowReusesTheJobsRow()
{
    Model model;
    CDownloadThread other;
    CDownloadThread job;
    model.AddJobRow(&other, QStringLiteral("a"), ParamsAt(QStringLiteral("/a")));
    model.AddJobRow(&job, QStringLiteral("b"), ParamsAt(QStringLiteral("/b")));
    // 2,048 bytes in 2,000 ms is 1.024 a millisecond, shown as 1.0KB/Sec.
    model.ShowDownloadProgress(&job, 4096, 2048, 2000);
    QSignalSpy inserted(&model, &Model::rowsInserted);

    // Adding a job that already has a row updates that row in place. No row is inserted, the name
    // and path come from this call and Status goes back to Starting. Progress, Size, Downloaded
    // and Speed keep the earlier report's values.
    model.AddJobRow(&job, QStringLiteral("c"), ParamsAt(QStringLiteral("/c")));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.FindJobRow(&job), 1);
    QCOMPARE(RowTexts(model, 1),
             (QStringList{"c", "Starting", "50%", "4.0KB", "2.0KB", "1.0KB/Sec", "/c"}));
    // A report within the first second keeps the speed the row showed before.
    model.ShowDownloadProgress(&job, 4096, 100, 10);
    QCOMPARE(model.CellText(1, Model::Speed), QStringLiteral("1.0KB/Sec"));
}

void TestDownloadListModel::isPathListed_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");

    // Only A to Z fold: d:\videos\clip.FLV matches D:\Videos\Clip.flv, while ü and Ü stay
    // different.
    QTest::newRow("A to Z fold") << "d:\\videos\\clip.FLV"
                                 << "D:\\Videos\\Clip.flv" << true;
    QTest::newRow("other letters do not fold") << "/v/\u00fcber.flv"
                                               << "/v/\u00dcber.flv" << false;
    QTest::newRow("different path") << "/v/a.flv"
                                    << "/v/a.flv.flv" << false;
}

void TestDownloadListModel::isPathListed()
{
    QFETCH(QString, listed);
    QFETCH(QString, asked);
    QFETCH(bool, found);

    Model model;
    // Asked once before any row exists, so an empty model must find nothing.
    QVERIFY(!model.IsPathListed(asked));
    CDownloadThread job;
    model.AddJobRow(&job, QStringLiteral("n"), ParamsAt(listed));
    // The path must still count as listed once its row is completed.
    model.ShowDownloadCompleted(&job);
    QCOMPARE(model.IsPathListed(asked), found);
}

void TestDownloadListModel::writesAnyOf_data()
{
    QTest::addColumn<QList<Listed>>("listed");
    QTest::addColumn<QString>("target");
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("taken");

    const auto flv = OutputFormat::Flv;
    const auto mp3 = OutputFormat::Mp3;
    const auto iphone = OutputFormat::IPhone;
    const QString site; // the video site's Flash Video
    // Each case lists rows, then asks whether writing target in format from container would touch
    // a file those rows write.
    QTest::newRow("nothing listed") << QList<Listed>() << "/d/clip.flv" << flv << site << false;
    QTest::newRow("the same Flash Video target")
        << QList<Listed>{{"/d/clip.flv", flv, site}} << "/d/clip.flv" << flv << site << true;
    QTest::newRow("the same conversion target")
        << QList<Listed>{{"/d/clip.mp3", mp3, site}} << "/d/clip.mp3" << mp3 << site << true;
    QTest::newRow("the same name in another folder")
        << QList<Listed>{{"/e/clip.flv", flv, site}} << "/d/clip.flv" << flv << site << false;
    QTest::newRow("another of several listed") << QList<Listed>{{"/d/a.flv", flv, site},
                                                                {"/d/clip.flv", flv, site},
                                                                {"/d/b.mp3", mp3, site}}
                                               << "/d/clip.flv" << flv << site << true;
    // A listed conversion writes its download beside its target first.
    QTest::newRow("a Flash Video target that a listed conversion downloads to")
        << QList<Listed>{{"/d/clip.mp3", mp3, site}} << "/d/clip.mp3.flv" << flv << site << true;
    // The check runs both ways: the new conversion's own download file is compared with listed
    // targets too.
    QTest::newRow("a conversion that would download to a listed Flash Video target")
        << QList<Listed>{{"/d/clip.mp3.flv", flv, site}} << "/d/clip.mp3" << mp3 << site << true;
    // A listed Flash Video row writes only its target, so the name with a second .flv is free.
    QTest::newRow("no intermediate file beside a listed Flash Video target")
        << QList<Listed>{{"/d/clip.flv", flv, site}} << "/d/clip.flv.flv" << flv << site << false;
    // Conversions of one base name to different types write different files.
    QTest::newRow("two conversions of one name to two types")
        << QList<Listed>{{"/d/clip.mp3", mp3, site}} << "/d/clip.mp4" << iphone << site << false;
    // The Download List compares paths folding A to Z only.
    QTest::newRow("a target in other A-Z capitals")
        << QList<Listed>{{"/d/Clip.flv", flv, site}} << "/d/cLIP.flv" << flv << site << true;
    QTest::newRow("a listed conversion's download in other capitals")
        << QList<Listed>{{"/d/CLIP.mp3", mp3, site}} << "/d/clip.mp3.flv" << flv << site << true;
    // Sources in other containers: the intermediate file takes the source's extension.
    QTest::newRow("the WebM download of a listed conversion")
        << QList<Listed>{{"/d/clip.mp3", mp3, "webm"}} << "/d/clip.mp3.webm" << flv << "webm"
        << true;
    // A conversion of a WebM source downloads to .webm, so the .flv beside its target is free.
    QTest::newRow("no .flv beside a conversion of a WebM")
        << QList<Listed>{{"/d/clip.mp3", mp3, "webm"}} << "/d/clip.mp3.flv" << flv << site << false;
    QTest::newRow("an MP4 kept as it is, where a conversion of an MP4 downloads")
        << QList<Listed>{{"/d/clip.mp4", iphone, "mp4"}} << "/d/clip.mp4.mp4" << flv << "mp4"
        << true;
    QTest::newRow("a conversion whose download is a listed MP4")
        << QList<Listed>{{"/d/clip.mp3.mp4", flv, "mp4"}} << "/d/clip.mp3" << mp3 << "mp4" << true;
}

void TestDownloadListModel::writesAnyOf()
{
    QFETCH(QList<Listed>, listed);
    QFETCH(QString, target);
    QFETCH(OutputFormat, format);
    QFETCH(QString, container);
    QFETCH(bool, taken);

    Model model;
    // unique_ptr keeps each job at a fixed address while the vector grows, and the model finds
    // rows by that address.
    std::vector<std::unique_ptr<CDownloadThread>> jobs;
    for (const auto& [path, listedFormat, listedContainer] : listed) {
        CDownloadParams params = ParamsAt(path);
        params.format = listedFormat;
        params.container = listedContainer;
        jobs.push_back(std::make_unique<CDownloadThread>());
        model.AddJobRow(jobs.back().get(), QStringLiteral("n"), params);
    }
    // TargetFiles::Written gives the files the new download would write, and WritesAnyOf compares
    // them with the files of the listed rows.
    QCOMPARE(model.WritesAnyOf(TargetFiles::Written(target, format, container)), taken);
}

void TestDownloadListModel::operationsWithoutARowChangeNothing()
{
    Model model;
    CDownloadThread listed;
    CDownloadThread unlisted;
    model.AddJobRow(&listed, QStringLiteral("n"), ParamsAt(QStringLiteral("/p")));
    const QStringList before = RowTexts(model, 0);
    // Each report, RemoveJobRow and Refresh below names a job that has no row, and none of them
    // may change the single listed row or the row count.
    model.ShowDownloadProgress(&unlisted, 10, 5, 5000);
    model.ShowDownloadCompleted(&unlisted);
    model.ShowConversionQueued(&unlisted);
    model.ShowConversionProgress(&unlisted, 10, 5);
    model.ShowConversionCompleted(&unlisted);
    model.ShowFailed(&unlisted, QStringLiteral("reason"));
    model.RemoveJobRow(&unlisted);
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(RowTexts(model, 0), before);
    // A null job matches no row.
    QCOMPARE(model.FindJobRow(nullptr), -1);
}

void TestDownloadListModel::removedRowLeavesOnTheNextRefresh()
{
    Model model;
    std::array<CDownloadThread, 3> jobs;
    for (auto& job : jobs)
        model.AddJobRow(&job, QStringLiteral("n"),
                        ParamsAt(QStringLiteral("/p%1").arg(&job - jobs.data())));
    QSignalSpy removed(&model, &Model::rowsRemoved);

    // RemoveJobRow is called off the UI thread. The find and path queries change at once, while
    // the view loses the row only when the event loop runs.
    std::thread worker([&] { model.RemoveJobRow(&jobs[1]); });
    worker.join();
    // Gone for every job at once, and from the view once the UI thread gets to it.
    QCOMPARE(model.FindJobRow(&jobs[1]), -1);
    // Until then the row numbers are the view's, so the third job is still at 2.
    QCOMPARE(model.FindJobRow(&jobs[2]), 2);
    QVERIFY(!model.IsPathListed(QStringLiteral("/p1")));
    // QTRY_COMPARE runs the event loop until rowsRemoved arrives or its timeout passes.
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    // Once the view has removed the row, the third job moves up to row 1.
    QCOMPARE(model.FindJobRow(&jobs[2]), 1);
    QCOMPARE(model.CellText(1, Model::FullPath), QStringLiteral("/p2"));
}

void TestDownloadListModel::viewsLearnOfWorkerReportsInBatches()
{
    Model model;
    std::array<CDownloadThread, 2> jobs;
    model.AddJobRow(&jobs[0], QStringLiteral("a"), ParamsAt(QStringLiteral("/a")));
    model.AddJobRow(&jobs[1], QStringLiteral("b"), ParamsAt(QStringLiteral("/b")));
    QSignalSpy changed(&model, &Model::dataChanged);

    // The worker makes all 100,000 reports before the UI thread handles any event, since join
    // comes first.
    std::thread worker([&] {
        for (quint64 received = 1; received <= 100000; ++received)
            model.ShowDownloadProgress(&jobs[1], 100000, received, 5);
    });
    worker.join();
    // QTRY_VERIFY runs the event loop until the first dataChanged arrives.
    QTRY_VERIFY(!changed.isEmpty());
    // One batch told of every report so far: there is nothing left to tell.
    model.Refresh();
    // One dataChanged stands for every report, and its first index is row 1, the row of jobs[1].
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
    QCOMPARE(model.data(model.index(1, Model::Progress)).toString(), QStringLiteral("100%"));
    // PercentRole gives the progress as a number beside the display text.
    QCOMPARE(model.data(model.index(1, Model::Progress), Model::PercentRole).toInt(), 100);
}

void TestDownloadListModel::concurrentWritersStayInTheirRows()
{
    // Half the jobs report until the end; the other half report and then remove their rows as
    // cancelled jobs do, while the UI thread erases rows. Every write must land in its own row.
    constexpr int kJobs = 8;
    Model model;
    std::array<CDownloadThread, kJobs> jobs;
    for (int i = 0; i < kJobs; ++i)
        model.AddJobRow(&jobs[i], QStringLiteral("job%1").arg(i),
                        ParamsAt(QStringLiteral("/p%1").arg(i)));

    // Counts workers still going; the UI loop below stops when it reaches zero.
    std::atomic<int> running = kJobs;
    std::vector<std::thread> workers;
    for (int i = 0; i < kJobs; ++i) {
        // i is captured by value, so each worker keeps its own job index while the loop goes on.
        workers.emplace_back([&, i] {
            // Each job has its own total, (i + 2) MiB, and a final count of 20,000 × 7 + i bytes,
            // so a write landing in another row would show in Size or Downloaded.
            const quint64 total = quint64(i + 2) * 1048576;
            for (quint64 received = 0; received <= 20000; ++received)
                model.ShowDownloadProgress(&jobs[i], total, received * 7 + quint64(i), 2000);
            // Odd indexes remove their rows, so rows go away while the even jobs are still
            // writing.
            if (i % 2)
                model.RemoveJobRow(&jobs[i]);
            --running;
        });
    }
    // The UI thread keeps applying batches and removals while the workers run, so row erasures
    // fall between their writes.
    while (running > 0) {
        model.Refresh();
        QCoreApplication::processEvents();
    }
    for (auto& w : workers)
        w.join();
    // Applies whatever the workers reported after the loop's last pass.
    model.Refresh();

    // Only the four even-numbered jobs keep their rows.
    QCOMPARE(model.rowCount(), kJobs / 2);
    for (int i = 0; i < kJobs; ++i) {
        const int row = model.FindJobRow(&jobs[i]);
        if (i % 2) {
            QCOMPARE(row, -1);
            continue;
        }
        QCOMPARE(model.CellText(row, Model::FileName), QStringLiteral("job%1").arg(i));
        QCOMPARE(model.CellText(row, Model::Size), Model::SizeText(quint64(i + 2) * 1048576));
        // For job 0 that is 140,000 bytes, shown as 136.7KB.
        QCOMPARE(model.CellText(row, Model::Downloaded), Model::SizeText(20000 * 7 + quint64(i)));
    }
}

// Runs the tests under a QCoreApplication without a GUI, which gives QTRY_ and processEvents an
// event loop to drive.
QTEST_GUILESS_MAIN(TestDownloadListModel)
#include "tst_downloadlistmodel.moc"
