/*
 * Exercises the download list pane through its model and list widget: which rows Clear Completed
 * removes, which jobs Cancel Download and closing ask to stop, when Play Video, Enter,
 * double-click and Open Containing Folder hand a path to the shell layer, how header clicks sort,
 * and how drag data and row commands follow row states. Before each test, init rebuilds the jobs,
 * the session and the pane, and routes shell opens into m_opened. Helpers build named row states
 * by calling the model's Show methods in a job's order, then read columns back as text. Scripted
 * helpers answer message boxes and modal dialogs.
 */
#include "controls/shelllayer.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/outputlist.h"
#include "downloadlist/outputwnd.h"
#include "engine/downloadthread.h"
#include "tests/support/jobfixture.h"
#include "tests/support/messageboxanswer.h"
#include "tests/support/modalscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <thread>

using Model = CDownloadListModel;

namespace {

// Size of the shared job array; status lists given to SetStatuses and EndJobs must not be longer,
// since both index the array directly.
constexpr int kRows = 4;

// Puts each row in the state its text names, through the same operations the jobs use.
void SetStatuses(COutputWnd& pane, std::array<CDownloadThread, kRows>& jobs,
                 const QStringList& statuses)
{
    // Row i is always backed by jobs[i], named clip<i>.flv with path /v/clip<i>.flv, which the
    // expected opened paths below rely on.
    for (int i = 0; i < statuses.size(); ++i) {
        CDownloadThread* job = &jobs[size_t(i)];
        // A closed port: a row started again fails at once, having written nothing.
        pane.Jobs().Rows()->AddJobRow(job, QStringLiteral("clip%1.flv").arg(i),
                                      MakeParams(QStringLiteral("http://127.0.0.1:1/get_video"),
                                                 QStringLiteral("/v/clip%1.flv").arg(i)));
        // The checks are not exclusive; a state is built by stacking steps. For example,
        // "Converted" gets 990 of 1000 bytes, download completed, conversion queued, then 100 of
        // 100 and conversion completed. "Starting" matches no check and stays as AddJobRow left
        // it.
        const QString& s = statuses[i];
        // 990 of 1000 bytes keeps a downloading row below 100%, which the play cases treat as not
        // playable.
        if (s == "Downloading" || s == "Cancelling" || s == "Completed" || s.startsWith("Conver"))
            pane.Jobs().Rows()->ShowDownloadProgress(job, 1000, 990, 10);
        // The cancel goes through the jobs object by row index, as the command does, so the job's
        // request is recorded too.
        if (s == "Cancelling")
            pane.Jobs().Cancel({i});
        if (s == "Completed" || s.startsWith("Conver"))
            pane.Jobs().Rows()->ShowDownloadCompleted(job);
        if (s.startsWith("Conver"))
            pane.Jobs().Rows()->ShowConversionQueued(job);
        if (s == "Converting")
            pane.Jobs().Rows()->ShowConversionProgress(job, 100, 50);
        if (s == "Converted") {
            pane.Jobs().Rows()->ShowConversionProgress(job, 100, 100);
            pane.Jobs().Rows()->ShowConversionCompleted(job);
        }
        if (s == "Failed")
            pane.Jobs().Rows()->ShowFailed(job, QStringLiteral("reason"));
        // Paused halfway, so the row holds a partial file.
        if (s == "Paused") {
            pane.Jobs().Rows()->ShowDownloadProgress(job, 1000, 500, 10);
            pane.Jobs().Rows()->ShowPaused(job);
        }
        // Paused after all 1000 bytes arrived: the cell shows 100%, yet playVideo expects Play
        // Video to stay off.
        if (s == "Paused as its last bytes came") {
            pane.Jobs().Rows()->ShowDownloadProgress(job, 1000, 1000, 10);
            pane.Jobs().Rows()->ShowPaused(job);
        }
        // Two ways a row fails with "100%" in its Progress cell.
        if (s == "Failed in the last write") {
            pane.Jobs().Rows()->ShowDownloadProgress(job, 1000, 1000, 10);
            pane.Jobs().Rows()->ShowFailed(job, QStringLiteral("reason"));
        }
        if (s == "Failed after converting to the end") {
            pane.Jobs().Rows()->ShowDownloadProgress(job, 1000, 1000, 10);
            pane.Jobs().Rows()->ShowDownloadCompleted(job);
            pane.Jobs().Rows()->ShowConversionQueued(job);
            pane.Jobs().Rows()->ShowConversionProgress(job, 100, 100);
            pane.Jobs().Rows()->ShowFailed(job, QStringLiteral("reason"));
        }
    }
}

// Reads one column's display text for each model row in model order, so comparisons see sorting
// and removals as the model reports them.
QStringList Column(const COutputWnd& pane, int column)
{
    QStringList texts;
    for (int i = 0; i < pane.Jobs().Rows()->rowCount(); ++i)
        texts << pane.Jobs().Rows()->CellText(i, column);
    return texts;
}

// Compares the job's recorded request with the expected one. Because init makes fresh jobs, any
// request seen came from the current test.
bool Asked(const CDownloadThread& job, CDownloadThread::Request request)
{
    return job.Requested() == request;
}

// Jobs whose threads have run and ended; a job never started counts as running.
void EndJobs(std::array<CDownloadThread, kRows>& jobs, const QList<bool>& running)
{
    // Only jobs marked false are run. Start followed by wait blocks until the thread returns, so
    // the job has ended before its row is built.
    for (int i = 0; i < running.size(); ++i) {
        if (!running[i]) {
            jobs[size_t(i)].start();
            jobs[size_t(i)].wait();
        }
    }
}

// Clearing first makes each call replace the selection. Each index selects its whole row, and an
// empty list leaves nothing selected, as the "nothing selected" cases need.
void Select(COutputList* list, const QList<int>& rows)
{
    list->clearSelection();
    for (int row : rows)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Whether the context menu, opened over the list, offers Play Video.
bool PlayVideoOffered(COutputList* list)
{
    // The zero-delay timer fires once an event loop runs, which is the menu's own loop if the list
    // shows it modally. It reads the action's state while the menu is open, then closes the popup
    // so sendEvent can return.
    bool offered = false;
    QTimer::singleShot(0, list, [&offered, list] {
        offered = list->PlayVideoAction()->isEnabled();
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    });
    // (5, 5) lies inside the viewport; the global position is mapped from it, so the menu opens
    // where a real right-click would.
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // If no menu ran a loop, the timer has not fired yet and the result stays false.
    return offered;
}

} // namespace

// The Download List's commands: Clear Completed, Cancel Download, Play Video, open and sort.
class TestOutputList final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void clearCompleted_data();
    void clearCompleted();
    void cancelDownload_data();
    void cancelDownload();
    void cancelDownloadWhileARowLeaves_data();
    void cancelDownloadWhileARowLeaves();
    void cancelActiveDownloadsOnClose();
    void cancelLosesToACompletion();
    void playVideo_data();
    void playVideo();
    void doubleClickOpensTheRowsFile();
    void headerClicksSortByText();
    void listCommandsFollowTheRows_data();
    void listCommandsFollowTheRows();
    void listCommandsComeAfterTheirOwn();
    void deleteRemovesRowsThatDoNotRun();
    void enterPlaysTheSelectedFinishedRow_data();
    void enterPlaysTheSelectedFinishedRow();
    void finishedRowsDragOutAsFiles();
    void openContainingFolder();
    void clearKeepsTheRowsThatStay_data();
    void clearKeepsTheRowsThatStay();

private:
    // Fresh for each test: the jobs' requests are never taken back.
    std::unique_ptr<std::array<CDownloadThread, kRows>> m_jobs;
    // Owns the rows the pane shows; the pane is built on it, so the pane must be destroyed first.
    std::unique_ptr<CDownloadJobs> m_session;
    std::unique_ptr<COutputWnd> m_pane;
    // Targets handed to the shell layer, in call order.
    QStringList m_opened;
};

void TestOutputList::init()
{
    // Destroys the pane, then the session it was built on, before the old job array is replaced,
    // so no row is left naming a destroyed job.
    m_pane.reset();
    m_session.reset();
    m_jobs = std::make_unique<std::array<CDownloadThread, kRows>>();
    m_session = std::make_unique<CDownloadJobs>();
    m_pane = std::make_unique<COutputWnd>(*m_session);
    m_opened.clear();
    // The handler records each target and returns 0 instead of starting a real program.
    CShellLayer::SetHandler([this](const QString& target) {
        m_opened << target;
        return 0;
    });
}

void TestOutputList::clearCompleted_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("left");

    // The completed rows at 0 and 2 leave; Cancelling and Downloading keep their relative order.
    QTest::newRow("completed rows go, others keep their order")
        << QStringList{"Completed", "Cancelling", "Completed", "Downloading"}
        << QStringList{"Cancelling", "Downloading"};
    // Failed counts as finished. Rows converting, queued or never started stay.
    QTest::newRow("failed rows are finished too")
        << QStringList{"Failed", "Converting", "Conversion Queued", "Starting"}
        << QStringList{"Converting", "Conversion Queued", "Starting"};
    QTest::newRow("nothing to clear") << QStringList{"Starting"} << QStringList{"Starting"};
}

void TestOutputList::clearCompleted()
{
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, left);
    SetStatuses(*m_pane, *m_jobs, statuses);
    // Confirms SetStatuses reached each state first, so a wrong setup fails here rather than in
    // the later comparison.
    QCOMPARE(Column(*m_pane, Model::Status), statuses);
    m_pane->List()->ClearCompletedAction()->trigger();
    QCOMPARE(Column(*m_pane, Model::Status), left);
}

void TestOutputList::cancelDownload_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("questions");

    const QStringList three{"Downloading", "Starting", "Completed"};
    // Row 2 is completed, so although it is selected it stays Completed and its job is not asked.
    // One question covers all selected rows.
    QTest::newRow("running and starting rows cancelled, asked once")
        << three << QList<int>{0, 1, 2} << true
        << QStringList{"Cancelling", "Cancelling", "Completed"} << 1;
    QTest::newRow("answer No changes nothing") << three << QList<int>{0, 1} << false << three << 1;
    // Even after Yes, a converting row is not moved to Cancelling.
    QTest::newRow("a converting row is asked about, then left alone")
        << QStringList{"Converting"} << QList<int>{0} << true << QStringList{"Converting"} << 1;
    // With no selection the command asks nothing and changes nothing.
    QTest::newRow("nothing selected: no question") << three << QList<int>{} << true << three << 0;
}

void TestOutputList::cancelDownload()
{
    QFETCH(QStringList, statuses);
    QFETCH(QList<int>, selected);
    QFETCH(bool, yes);
    QFETCH(QStringList, after);
    QFETCH(int, questions);

    SetStatuses(*m_pane, *m_jobs, statuses);
    Select(m_pane->List(), selected);
    // The scripted answer supplies Yes or No to any question; its texts list holds what was asked.
    CMessageBoxAnswer answer(yes ? QMessageBox::Yes : QMessageBox::No);
    m_pane->List()->CancelDownloadAction()->trigger();
    QCOMPARE(Column(*m_pane, Model::Status), after);
    QCOMPARE(answer.texts.size(), questions);
    if (questions)
        QCOMPARE(answer.texts.constFirst(),
                 QStringLiteral("Are you sure you want to cancel the selected download(s)?"));
    // A job must be asked to cancel exactly when its row turned Cancelling during this command.
    for (int i = 0; i < statuses.size(); ++i)
        QCOMPARE(Asked((*m_jobs)[size_t(i)], CDownloadThread::Request::Cancel),
                 after[i] == "Cancelling" && statuses[i] != after[i]);
}

void TestOutputList::cancelDownloadWhileARowLeaves_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<bool>>("cancelled");

    // Row 0's job was cancelled before; its worker removes the row while the question is up,
    // and the rows below it move up by one.
    QTest::newRow("the row below the leaving one is cancelled, not its neighbour")
        << QList<int>{1} << QStringList{"Cancelling", "Downloading"}
        << QList<bool>{true, true, false};
    // After row 0 leaves, only the row that was at index 1 is cancelled. The leaving row's job was
    // already asked by SetStatuses.
    QTest::newRow("the leaving row and the one below it selected")
        << QList<int>{0, 1} << QStringList{"Cancelling", "Downloading"}
        << QList<bool>{true, true, false};
    // With only the leaving row selected, nothing remains to cancel, so both remaining rows stay
    // Downloading.
    QTest::newRow("only the leaving row selected: nothing else is cancelled")
        << QList<int>{0} << QStringList{"Downloading", "Downloading"}
        << QList<bool>{true, false, false};
}

void TestOutputList::cancelDownloadWhileARowLeaves()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, after);
    QFETCH(QList<bool>, cancelled);

    SetStatuses(*m_pane, *m_jobs, {"Cancelling", "Downloading", "Downloading"});
    Select(m_pane->List(), selected);
    // Runs with the question open. The removal is issued from another thread and joined, so it is
    // done before the wait. The wait then allows up to 5000 ms for the count to fall from 3 to 2.
    const auto rowLeaves = [this](QWidget*) {
        std::thread([this] { m_pane->Jobs().Rows()->RemoveJobRow(&(*m_jobs)[0]); }).join();
        // The list's refresh, inside the question's own loop, takes the row out.
        QVERIFY(QTest::qWaitFor([this] { return m_pane->Jobs().Rows()->rowCount() == 2; }, 5000));
    };
    // A single step: inspect the dialog with rowLeaves, then press Yes, so cancelling acts on the
    // rows as they stand after the removal.
    CModalScript script({CModalScript::Inspect(rowLeaves, CModalScript::Press(QMessageBox::Yes))});
    m_pane->List()->CancelDownloadAction()->trigger();
    // Zero pending steps shows the question really appeared and the step was used.
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(Column(*m_pane, Model::Status), after);
    for (int i = 0; i < cancelled.size(); ++i)
        QCOMPARE(Asked((*m_jobs)[size_t(i)], CDownloadThread::Request::Cancel), cancelled[i]);
}

void TestOutputList::cancelActiveDownloadsOnClose()
{
    // Unlike the menu command, this runs with no selection and no question.
    SetStatuses(*m_pane, *m_jobs, {"Downloading", "Converting", "Starting", "Conversion Queued"});
    m_pane->List()->CancelActiveDownloads();
    QCOMPARE(Column(*m_pane, Model::Status),
             (QStringList{"Cancelling", "Converting", "Cancelling", "Conversion Queued"}));
    QList<bool> cancelled;
    for (const CDownloadThread& job : *m_jobs)
        cancelled << Asked(job, CDownloadThread::Request::Cancel);
    QCOMPARE(cancelled, (QList<bool>{true, false, true, false}));
}

void TestOutputList::cancelLosesToACompletion()
{
    // The job completes right after the row was marked: the row must not stay "Cancelling".
    SetStatuses(*m_pane, *m_jobs, {"Downloading"});
    // The row is now Cancelling; the completion reported next must replace it.
    m_pane->List()->CancelActiveDownloads();
    m_pane->Jobs().Rows()->ShowDownloadCompleted(&(*m_jobs)[0]);
    QCOMPARE(Column(*m_pane, Model::Status), QStringList{"Completed"});

    // A job that has ended reports nothing more: its row is not written through.
    CDownloadThread ended(MakeParams(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("/x")));
    // Started and waited for up to 30 s, so the thread has returned before its row is added.
    ended.start();
    QVERIFY(ended.wait(30000));
    m_pane->Jobs().Rows()->AddJobRow(&ended, QStringLiteral("x"), ended.Params());
    m_pane->List()->CancelActiveDownloads();
    // Row 0 stays Completed. The ended job's row at 1 keeps the Starting that AddJobRow gave it.
    QCOMPARE(m_pane->Jobs().Rows()->CellText(1, Model::Status), QStringLiteral("Starting"));
    // The rows go before the job they name.
    m_pane.reset();
    m_session.reset();
}

void TestOutputList::playVideo_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("opened");

    // CanPlayVideo is false at 99%, yet triggering the action directly still opens the row's path.
    QTest::newRow("99% is not playable")
        << QStringList{"Downloading"} << QList<int>{0} << false << QStringList{"/v/clip0.flv"};
    QTest::newRow("100% after the download is playable")
        << QStringList{"Completed"} << QList<int>{0} << true << QStringList{"/v/clip0.flv"};
    // Selection order does not matter: with rows 1 and 0 selected, row 0, the upper one, opens.
    QTest::newRow("two selected: the upper one plays")
        << QStringList{"Completed", "Completed"} << QList<int>{1, 0} << true
        << QStringList{"/v/clip0.flv"};
    // Row 0 is at 99%, so Play Video is off even though row 1 is complete; the direct trigger
    // still opens row 0's path.
    QTest::newRow("the first selected row decides")
        << QStringList{"Downloading", "Completed"} << QList<int>{0, 1} << false
        << QStringList{"/v/clip0.flv"};
    // With no selection nothing opens, and a notice asks the user to select a video.
    QTest::newRow("nothing selected")
        << QStringList{"Completed"} << QList<int>{} << false << QStringList{};
    // Failed rows open nothing, even when the action is triggered directly.
    QTest::newRow("failed in its last write at 100% is not playable")
        << QStringList{"Failed in the last write"} << QList<int>{0} << false << QStringList{};
    QTest::newRow("converter failed after reporting its full position: not playable")
        << QStringList{"Failed after converting to the end"} << QList<int>{0} << false
        << QStringList{};
    QTest::newRow("paused at 100%: its file is not whole, not playable")
        << QStringList{"Paused as its last bytes came"} << QList<int>{0} << false << QStringList{};
    QTest::newRow("a converted row at 100% is playable")
        << QStringList{"Converted"} << QList<int>{0} << true << QStringList{"/v/clip0.flv"};
}

void TestOutputList::playVideo()
{
    QFETCH(QStringList, statuses);
    QFETCH(QList<int>, selected);
    QFETCH(bool, enabled);
    QFETCH(QStringList, opened);

    SetStatuses(*m_pane, *m_jobs, statuses);
    Select(m_pane->List(), selected);
    // The enabled state and the trigger's effect are checked separately, because they differ for
    // rows still downloading.
    QCOMPARE(m_pane->List()->CanPlayVideo(), enabled);
    // Ok dismisses the notice shown when nothing is selected.
    CMessageBoxAnswer answer(QMessageBox::Ok);
    m_pane->List()->PlayVideoAction()->trigger();
    QCOMPARE(m_opened, opened);
    QCOMPARE(answer.texts,
             selected.isEmpty() ? QStringList{"Please select a video first."} : QStringList{});
    // Last: the menu leaves the command disabled where it is not offered.
    QCOMPARE(PlayVideoOffered(m_pane->List()), enabled);
}

void TestOutputList::doubleClickOpensTheRowsFile()
{
    SetStatuses(*m_pane, *m_jobs, {"Downloading", "Completed"});
    // The window must be shown and exposed so visualRect and viewport coordinates match real
    // pixels.
    m_pane->resize(900, 300);
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    COutputList* list = m_pane->List();
    // A view takes a double-click for a row only after a press on it, as a real mouse sends.
    const auto doubleClick = [list](QPoint at) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    // Double-clicks the file name cell of row 1, the completed row, whose path is recorded.
    doubleClick(list->visualRect(list->model()->index(1, Model::FileName)).center());
    QCOMPARE(m_opened, QStringList{"/v/clip1.flv"});
    // Below the last row there is no row and nothing to open.
    doubleClick(QPoint(5, list->viewport()->height() - 3));
    QCOMPARE(m_opened, QStringList{"/v/clip1.flv"});
}

void TestOutputList::headerClicksSortByText()
{
    // Each value is given as a row's total with 0 bytes written; the Size column shows it as text,
    // and that text is what the sort compares.
    const quint64 sizes[] = {9961472, 10695475, 524288, 1100};
    for (int i = 0; i < 4; ++i) {
        m_pane->Jobs().Rows()->AddJobRow(&(*m_jobs)[size_t(i)], QStringLiteral("n%1").arg(i),
                                         MakeParams({}, QStringLiteral("/p%1").arg(i)));
        m_pane->Jobs().Rows()->ShowDownloadProgress(&(*m_jobs)[size_t(i)], sizes[i], 0, 0);
    }
    // Only row 3 is completed, so the Status sort has a single row to move to the top.
    m_pane->Jobs().Rows()->ShowDownloadCompleted(&(*m_jobs)[3]);
    COutputList* list = m_pane->List();
    QHeaderView* header = list->horizontalHeader();
    m_pane->resize(900, 300);
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    // A point 5 pixels inside the section's left edge, halfway down the header, hits the given
    // column's section.
    const auto click = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };

    // Texts, not numbers: 10.2MB sorts before 9.5MB.
    click(Model::Size);
    // Character order: '.' comes before '0', so "1.1KB" precedes "10.2MB", and '1' < '5' < '9'
    // orders the rest.
    QCOMPARE(Column(*m_pane, Model::Size), (QStringList{"1.1KB", "10.2MB", "512.0KB", "9.5MB"}));
    QCOMPARE(list->SortAscending(), true);
    // A second click on the same header reverses the order.
    click(Model::Size);
    QCOMPARE(Column(*m_pane, Model::Size), (QStringList{"9.5MB", "512.0KB", "10.2MB", "1.1KB"}));
    // The Status click gives ascending text order, putting Completed first.
    click(Model::Status);
    QCOMPARE(Column(*m_pane, Model::Status),
             (QStringList{"Completed", "Downloading", "Downloading", "Downloading"}));
    // Each row still belongs to its job.
    QCOMPARE(m_pane->Jobs().Rows()->CellText(m_pane->Jobs().Rows()->FindJobRow(&(*m_jobs)[2]),
                                             Model::Size),
             QStringLiteral("512.0KB"));
}

void TestOutputList::listCommandsFollowTheRows_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<bool>>("running");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<bool>>("enabled");  // Pause, Resume, Retry, Remove from List
    QTest::addColumn<QList<int>>("restarted"); // rows Resume and Retry hand to the pane, in turn

    // Running is true, so the job is never started and counts as running.
    QTest::newRow("a running download can be paused, not removed")
        << QStringList{"Downloading"} << QList<bool>{true} << QList<int>{0}
        << QList<bool>{true, false, false, false} << QList<int>{};
    QTest::newRow("a converting row: nothing but the list's own commands")
        << QStringList{"Converting"} << QList<bool>{true} << QList<int>{0}
        << QList<bool>{false, false, false, false} << QList<int>{};
    QTest::newRow("paused: resume or remove")
        << QStringList{"Paused"} << QList<bool>{false} << QList<int>{0}
        << QList<bool>{false, true, false, true} << QList<int>{0};
    QTest::newRow("failed: retry or remove")
        << QStringList{"Failed"} << QList<bool>{false} << QList<int>{0}
        << QList<bool>{false, false, true, true} << QList<int>{0};
    // Each command is enabled if any selected row suits it: Pause for row 1, Resume for row 2,
    // Retry for row 0, Remove for the rows not running. Restarted lists Resume's row, then
    // Retry's.
    QTest::newRow("a mixed selection: each command takes its own rows")
        << QStringList{"Failed", "Downloading", "Paused", "Completed"}
        << QList<bool>{false, true, false, false} << QList<int>{0, 1, 2, 3}
        << QList<bool>{true, true, true, true} << QList<int>{2, 0};
    QTest::newRow("nothing selected") << QStringList{"Failed"} << QList<bool>{false} << QList<int>{}
                                      << QList<bool>{false, false, false, false} << QList<int>{};
}

void TestOutputList::listCommandsFollowTheRows()
{
    QFETCH(QStringList, statuses);
    QFETCH(QList<bool>, running);
    QFETCH(QList<int>, selected);
    QFETCH(QList<bool>, enabled);
    QFETCH(QList<int>, restarted);

    // Local jobs, so EndJobs can run some of them. The pane and session are reset at the end,
    // before these are destroyed, because rows still point at them.
    std::array<CDownloadThread, kRows> jobs;
    EndJobs(jobs, running);
    SetStatuses(*m_pane, jobs, statuses);
    COutputList* list = m_pane->List();
    Select(list, selected);
    // Recomputes the four actions from the current selection before they are read.
    list->UpdateCommandStates();
    QCOMPARE((QList<bool>{list->PauseAction()->isEnabled(), list->ResumeAction()->isEnabled(),
                          list->RetryAction()->isEnabled(), list->RemoveAction()->isEnabled()}),
             enabled);

    // Triggered even when disabled: a job may be asked to pause only if Pause was enabled and its
    // row is Downloading.
    list->PauseAction()->trigger();
    for (int i = 0; i < statuses.size(); ++i)
        QCOMPARE(Asked(jobs[size_t(i)], CDownloadThread::Request::Pause),
                 enabled[0] && statuses[i] == "Downloading");

    // A row started again has a job of its own, made from what the row holds.
    list->ResumeAction()->trigger();
    list->RetryAction()->trigger();
    QList<int> handed;
    for (int i = 0; i < statuses.size(); ++i) {
        // A row whose job pointer no longer matches the local array was restarted. Sorting
        // restarted makes the order of the two commands irrelevant; the mixed case gives handed
        // {0, 2} against {2, 0}, sorted.
        if (m_session->Rows()->JobOf(i) != &jobs[size_t(i)])
            handed << i;
    }
    std::sort(restarted.begin(), restarted.end());
    QCOMPARE(handed, restarted);
    // Their jobs go before the rows name the ones here no more.
    m_pane.reset();
    m_session.reset();
}

void TestOutputList::listCommandsComeAfterTheirOwn()
{
    COutputList* list = m_pane->List();
    QStringList texts;
    // Records the open menu's entries from top to bottom, separators as "-", then closes the menu
    // so sendEvent returns.
    QTimer::singleShot(0, list, [&texts] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            for (const QAction* action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            menu->close();
        }
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // With no rows at all, the list's own commands come first, then a separator, then the row
    // commands; ampersands mark the accelerator letters.
    QCOMPARE(texts,
             (QStringList{"&Clear Completed", "Play Video", "Cancel Download", "-", "&Pause",
                          "&Resume", "Re&try", "Open Containing &Folder", "Remove from &List"}));
}

void TestOutputList::deleteRemovesRowsThatDoNotRun()
{
    std::array<CDownloadThread, kRows> jobs;
    // Row 1 is left running; rows 0, 2 and 3 have ended.
    EndJobs(jobs, {false, true, false, false});
    SetStatuses(*m_pane, jobs, {"Failed", "Downloading", "Completed", "Paused"});
    COutputList* list = m_pane->List();
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    // The menu last showed Remove from List disabled, for a running row alone.
    Select(list, {1});
    list->UpdateCommandStates();
    QVERIFY(!list->RemoveAction()->isEnabled());
    // Delete removes the selected failed and paused rows, keeps the selected running row 1, and
    // leaves the unselected completed row 2.
    Select(list, {0, 1, 3});
    list->setFocus();
    // The key press must reach the list itself, so the test waits until the list holds focus.
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Column(*m_pane, Model::Status), (QStringList{"Downloading", "Completed"}));
}

void TestOutputList::enterPlaysTheSelectedFinishedRow_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("completed: its file opens") << "Completed" << QStringList{"/v/clip0.flv"};
    QTest::newRow("downloading: nothing") << "Downloading" << QStringList{};
    QTest::newRow("failed: nothing") << "Failed" << QStringList{};
}

void TestOutputList::enterPlaysTheSelectedFinishedRow()
{
    QFETCH(QString, status);
    QFETCH(QStringList, opened);
    SetStatuses(*m_pane, *m_jobs, {status});
    COutputList* list = m_pane->List();
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    Select(list, {0});
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // Return opens the file only for a finished row: the completed row's path is recorded, while
    // downloading and failed rows record nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(m_opened, opened);
}

void TestOutputList::finishedRowsDragOutAsFiles()
{
    SetStatuses(*m_pane, *m_jobs, {"Completed", "Downloading", "Converted", "Failed"});
    Model* rows = m_pane->Jobs().Rows();
    QModelIndexList all;
    // Every cell of every row is passed, so rows repeat across columns; the URLs still name each
    // finished file once, in row order.
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < Model::ColumnCount; ++column)
            all << rows->index(row, column);
    std::unique_ptr<QMimeData> data(rows->mimeData(all));
    QVERIFY(data);
    // Only the Completed row 0 and the Converted row 2 give a file URL.
    QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile("/v/clip0.flv"),
                                        QUrl::fromLocalFile("/v/clip2.flv")}));
    // Row 1 is downloading, so it cannot start a drag.
    QVERIFY(!(rows->flags(rows->index(1, 0)) & Qt::ItemIsDragEnabled));
    // With only unfinished rows indexed, mimeData returns null rather than empty data.
    std::unique_ptr<QMimeData> none(rows->mimeData({rows->index(1, 0), rows->index(3, 0)}));
    QVERIFY(!none);
}

void TestOutputList::openContainingFolder()
{
    // No session bus: the folder goes to the desktop's opener.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // The directory and its file are removed when dir goes out of scope at the end of the test.
    QTemporaryDir dir;
    const QString there = dir.filePath(QStringLiteral("there.flv"));
    QFile file(there);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Model* rows = m_pane->Jobs().Rows();
    rows->AddJobRow(&(*m_jobs)[0], QStringLiteral("there.flv"), MakeParams({}, there));
    // gone.flv is never created, so this row points at a missing file.
    rows->AddJobRow(&(*m_jobs)[1], QStringLiteral("gone.flv"),
                    MakeParams({}, dir.filePath(QStringLiteral("gone.flv"))));
    COutputList* list = m_pane->List();

    Select(list, {1});
    list->UpdateCommandStates();
    // The action is off while the selected row's file is missing, and on once the existing file's
    // row is selected.
    QVERIFY(!list->OpenFolderAction()->isEnabled());
    Select(list, {0});
    list->UpdateCommandStates();
    QVERIFY(list->OpenFolderAction()->isEnabled());
    list->OpenFolderAction()->trigger();
    // The comparison is retried, since the folder may reach the shell layer after the trigger
    // returns. The target is the directory, not the file.
    QTRY_COMPARE(m_opened, QStringList{dir.path()});
}

void TestOutputList::clearKeepsTheRowsThatStay_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("every"); // every this-th row is a finished one that goes
    // With 6 rows every 3rd, rows 0 and 3 go, one at a time. With 40 rows every 2nd, rows 0, 2,
    // ..., 38 go as 20 separate blocks.
    QTest::newRow("a few blocks go one by one") << 6 << 3;
    QTest::newRow("every other row: many blocks go at once") << 40 << 2;
}

void TestOutputList::clearKeepsTheRowsThatStay()
{
    QFETCH(int, rows);
    QFETCH(int, every);
    const auto jobs = std::make_unique<CDownloadThread[]>(size_t(rows));
    Model* model = m_pane->Jobs().Rows();
    COutputList* list = m_pane->List();
    QList<int> selected;
    // Rows where i % every == 0 are completed; of the rest, those where i % 4 == 1 are selected.
    // For 6 rows every 3rd that is rows 1 and 5; for 40 rows every 2nd it is 1, 5, ..., 37.
    for (int i = 0; i < rows; ++i) {
        model->AddJobRow(&jobs[size_t(i)], QStringLiteral("n%1").arg(i),
                         MakeParams({}, QStringLiteral("/p%1").arg(i)));
        // Each row starts at 100 of 1000 bytes, so the later update to 500 shows as a change.
        model->ShowDownloadProgress(&jobs[size_t(i)], 1000, 100, 0);
        if (i % every == 0)
            model->ShowDownloadCompleted(&jobs[size_t(i)]);
        else if (i % 4 == 1)
            selected << i;
    }
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    Select(list, selected);
    // Puts the current index on the last selected row without changing the selection, so the test
    // can check it moves with that row.
    list->selectionModel()->setCurrentIndex(model->index(selected.constLast(), 0),
                                            QItemSelectionModel::NoUpdate);

    list->ClearCompletedAction()->trigger();
    QStringList names;
    QStringList expected;
    // The expected names are the unfinished rows, in their original order.
    for (int i = 0; i < rows; ++i) {
        if (i % every != 0)
            expected << QStringLiteral("n%1").arg(i);
    }
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->CellText(row, Model::FileName);
    QCOMPARE(names, expected);
    // The selection and the current row stay with their rows, and each job finds its own row.
    QStringList selectedNames;
    // Selected names are compared as sorted lists, so the order selectedRows returns does not
    // matter.
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        selectedNames << model->CellText(index.row(), Model::FileName);
    selectedNames.sort();
    QStringList wanted;
    for (int i : selected)
        wanted << QStringLiteral("n%1").arg(i);
    wanted.sort();
    QCOMPARE(selectedNames, wanted);
    // The current row must still name the last selected row; in the 6-row case n5 is now at row 3.
    QCOMPARE(model->CellText(list->currentIndex().row(), Model::FileName),
             QStringLiteral("n%1").arg(selected.constLast()));
    for (int i = 0; i < rows; ++i) {
        const int row = model->FindJobRow(&jobs[size_t(i)]);
        // Completed jobs have no row, so FindJobRow is negative. Every other job maps to the row
        // bearing its own name.
        QCOMPARE(row < 0, i % every == 0);
        if (row >= 0)
            QCOMPARE(model->CellText(row, Model::FileName), QStringLiteral("n%1").arg(i));
    }
    // A progress report after the clear lands on job 1's shifted row: 500 of 1000 bytes shows
    // "50%".
    model->ShowDownloadProgress(&jobs[1], 1000, 500, 0);
    QCOMPARE(model->CellText(model->FindJobRow(&jobs[1]), Model::Progress), QStringLiteral("50%"));
}

// Builds the application and runs each slot, calling init before every test and once per data row
// of the _data slots.
QTEST_MAIN(TestOutputList)
#include "tst_outputlist.moc"
