#include "controls/shelllayer.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/downloadliststore.h"
#include "downloadlist/outputlist.h"
#include "downloadlist/outputwnd.h"
#include "downloadlist/progressdelegate.h"
#include "engine/downloadthread.h"
#include "res/stringtable.h"
#include "tests/support/jobfixture.h"
#include "tests/support/scriptedhttpserver.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using Model = CDownloadListModel;
using Reply = CScriptedHttpServer::Reply;

namespace {

constexpr int kJobTimeoutMs = 20000;

// Every cell of every row.
QList<QStringList> Cells(const Model& rows)
{
    QList<QStringList> cells;
    for (int row = 0; row < rows.rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < Model::ColumnCount; ++column)
            line << rows.CellText(row, column);
        cells << line;
    }
    return cells;
}

} // namespace

// The Download List pane: its tab, columns and selection, how the Progress cell is painted, the
// kept rows through its list, and the news of jobs that end unseen.
class TestOutputWnd final : public QObject {
    Q_OBJECT

private slots:
    void keptListFollowsTheRows();
    void jobEndedUnseenIsTold();
    void paneLayout();
    void progressCellPaintsABar();
    void selectedRowKeepsItsHighlightAroundTheBar();
};

void TestOutputWnd::paneLayout()
{
    CDownloadJobs jobs;
    COutputWnd pane(jobs);
    auto* tabs = qobject_cast<QTabWidget*>(pane.widget());
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Download"));
    QCOMPARE(tabs->tabPosition(), QTabWidget::South);
    QCOMPARE(tabs->widget(0), pane.List());

    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < Model::ColumnCount; ++c) {
        headers << jobs.Rows()->headerData(c, Qt::Horizontal).toString();
        widths << pane.List()->columnWidth(c);
    }
    QCOMPARE(headers, (QStringList{"File Name", "Status", "Progress", "Size", "Downloaded", "Speed",
                                   "Full Path"}));
    QCOMPARE(widths.mid(0, 6), (QList<int>{240, 110, 80, 80, 80, 80}));
    QCOMPARE(pane.List()->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(pane.List()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestOutputWnd::progressCellPaintsABar()
{
    CDownloadJobs jobs;
    COutputWnd pane(jobs);
    pane.resize(800, 200);
    CDownloadThread job;
    Model& rows = *jobs.Rows();
    rows.AddJobRow(&job, QStringLiteral("clip.flv"), MakeParams({}, QStringLiteral("/v/clip.flv")));
    rows.ShowDownloadProgress(&job, 1000, 500, 0);
    rows.Refresh();
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    COutputList* list = pane.List();
    const QRect cell = list->visualRect(rows.index(0, Model::Progress));
    const QImage image = list->viewport()->grab(cell).toImage();
    // Half the cell is the bar's fill, so its left and right ends differ in colour.
    const int y = image.height() / 2;
    QVERIFY(image.pixelColor(3, y) != image.pixelColor(image.width() - 4, y));
    QCOMPARE(rows.data(rows.index(0, Model::Progress)).toString(), QStringLiteral("50%"));
}

void TestOutputWnd::selectedRowKeepsItsHighlightAroundTheBar()
{
    Model rows;
    CDownloadThread job;
    rows.AddJobRow(&job, QStringLiteral("clip.flv"), MakeParams({}, QStringLiteral("/v/clip.flv")));
    rows.ShowDownloadProgress(&job, 1000, 500, 0);

    // The cell painted alone, on white, as a view whose style leaves each cell's selection
    // background to its painter would have it painted.
    QTableView view;
    view.setModel(&rows);
    CProgressDelegate delegate;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = QRect(0, 0, 80, 20);
    option.state |= QStyle::State_Selected | QStyle::State_Active;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        delegate.paint(&painter, option, rows.index(0, Model::Progress));
    }
    // Outside the bar, at the cell's edge, the row's highlight shows.
    QCOMPARE(image.pixelColor(0, 10), option.palette.color(QPalette::Active, QPalette::Highlight));
}

void TestOutputWnd::keptListFollowsTheRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("downloads.json"));
    CScriptedHttpServer server;
    server.Route("/get_video", CScriptedHttpServer::Ok(Pattern(5000)));
    server.Route("/gone", CScriptedHttpServer::Status(404, "Not Found", "gone"));
    QList<QStringList> shown;
    {
        CDownloadJobs jobs;
        jobs.KeepListIn(file);
        const QPointer<CDownloadThread> done =
            StartJob(jobs, server.Url("/get_video"), dir.filePath("done.flv"));
        const QPointer<CDownloadThread> failed =
            StartJob(jobs, server.Url("/gone"), dir.filePath("failed.flv"));
        // Written once both have ended, not before, and never with a running row.
        QTRY_COMPARE_WITH_TIMEOUT(CDownloadListStore(file).Load().size(), 2, kJobTimeoutMs);
        shown = Cells(*jobs.Rows());
    }

    CDownloadJobs jobs;
    jobs.KeepListIn(file);
    COutputWnd next(jobs);
    Model& rows = *jobs.Rows();
    QCOMPARE(Cells(rows), shown);
    QCOMPARE(rows.CellText(1, Model::Status), QStringLiteral("Failed"));
    QVERIFY2(rows.index(1, Model::Status).data(Qt::ToolTipRole).toString().contains("404"),
             "the reason came back");
    // Play works on the finished row, Retry is offered on the failed one.
    QStringList opened;
    const auto previous = CShellLayer::SetHandler([&opened](const QString& target) {
        opened << target;
        return 0;
    });
    next.List()->selectRow(0);
    next.List()->PlayVideoAction()->trigger();
    CShellLayer::SetHandler(previous);
    QCOMPARE(opened, QStringList{dir.filePath("done.flv")});
    QVERIFY(rows.CanRetry(1));

    // Cleared rows do not come back.
    next.List()->ClearCompletedAction()->trigger();
    QTRY_COMPARE(CDownloadListStore(file).Load().size(), 0);
}

void TestOutputWnd::jobEndedUnseenIsTold()
{
    QTemporaryDir dir;
    CScriptedHttpServer server;
    server.Route("/get_video", CScriptedHttpServer::Ok(Pattern(100)));
    server.Route("/gone", CScriptedHttpServer::Status(404, "Not Found", "gone"));
    CDownloadJobs jobs;
    COutputWnd pane(jobs);
    QSignalSpy told(&pane, &COutputWnd::jobEndedUnseen);

    // Not shown, so not the active window: each ending is news.
    const QPointer<CDownloadThread> done =
        StartJob(jobs, server.Url("/get_video"), dir.filePath("a.flv"));
    const QPointer<CDownloadThread> failed =
        StartJob(jobs, server.Url("/gone"), dir.filePath("b.flv"));
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, kJobTimeoutMs);
    QStringList news;
    for (const QList<QVariant>& signal : told)
        news << QFileInfo(signal[0].toString()).fileName() + ' ' + signal[1].toString();
    news.sort();
    QCOMPARE(news, (QStringList{"a.flv Completed", "b.flv Failed"}));

    // Seen: nothing more is said.
    told.clear();
    pane.show();
    pane.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&pane));
    const QPointer<CDownloadThread> seen =
        StartJob(jobs, server.Url("/get_video"), dir.filePath("c.flv"));
    // Once the thread has finished, the news of its end is queued already.
    QTRY_VERIFY_WITH_TIMEOUT(seen->isFinished(), kJobTimeoutMs);
    QCOMPARE(jobs.Rows()->CellText(2, Model::Status), QStringLiteral("Completed"));
    QCoreApplication::processEvents();
    QCOMPARE(told.size(), 0);
}

QTEST_MAIN(TestOutputWnd)
#include "tst_outputwnd.moc"
