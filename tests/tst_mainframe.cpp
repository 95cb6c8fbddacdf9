#include "app/mainframe.h"
#include "app/quillmoorapp.h"
#include "app/tabarea.h"
#include "app/windowsdialog.h"
#include "browser/childframe.h"
#include "browser/quillmoorview.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "downloadlist/outputlist.h"
#include "downloadlist/outputwnd.h"
#include "engine/downloadthread.h"
#include "tests/support/jobfixture.h"
#include "tests/support/messageboxanswer.h"
#include "tests/support/scriptedhttpserver.h"

#include "browser/quillmoordoc.h"
#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>

namespace {

// Pages load through the full web engine, so waits on them get a minute.
constexpr int kPageTimeoutMs = 60000;

// The page title here is not the tab's caption; tests check that the caption stays fixed and that
// the title appears only in the tab's tooltip. The link is the one backAfterFollowingALink clicks.
const QByteArray kHome = "<html><head><title>YouTube - Broadcast Yourself.</title></head><body>"
                         "<p id='home'>home page</p><a id='watch' href='/watch?v=x7'>a clip</a>"
                         "</body></html>";
const QByteArray kWatch = "<html><head><title>YouTube - A clip</title></head><body>"
                          "<p id='watch'>watch page</p></body></html>";

// Searches depth first, descending into submenus. It returns the first action whose whole text
// matches, including the part after the tab, or nullptr when none does.
QAction* FindAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = FindAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// The title must include its & marker; returns nullptr if the menu bar has no such menu.
QMenu* TopMenu(CMainFrame* frame, const QString& title)
{
    for (QAction* action : frame->menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

// The started program's main frame and tabs, on pages from a test server on 127.0.0.1.
class TestMainFrame final : public QObject {
    Q_OBJECT

public:
    // Holds references only: the application and the server belong to main and outlive every test.
    TestMainFrame(CQuillmoorApp& app, CScriptedHttpServer& site) : m_app(app), m_site(site) {}

private slots:
    void startsWithOneTabOnTheHomePage();
    void newTabAddsASecondTab();
    void backAfterFollowingALink();
    void documentHtmlOfAnEmptyView();
    void menuTexts_data();
    void menuTexts();
    void acceleratorsAreExactlyTheTable();
    void downloadListDockedAtTheBottom();
    void openedFileTitlesItsTab();
    void saveWritesAnEmptyFileAndRetitles();
    void navigatePostSendsAForm();
    void layoutIsKeptBetweenRuns();
    void helpDescribesTheCommandLine();
    void windowsDialogActivatesAndCloses();
    void captionNamesTheActiveTab();
    void backAndForwardFollowTheCurrentTab();
    void newWindowsOpenInANewTab_data();
    void newWindowsOpenInANewTab();
    void viewKeysWhileThePageHasTheFocus_data();
    void viewKeysWhileThePageHasTheFocus();
    void viewKeysDoNothingInTheDownloadList();
    void tabsShareOnePersistentProfile();
    void unknownSwitchesAreIgnored();
    void addressToOpen_data();
    void addressToOpen();
    void addressFieldFollowsTheTabAndGoes();
    void closingCancelsTransfersOnly();

private:
    // Opens url in a new active tab and waits until it is shown.
    CQuillmoorView* ShowInNewTab(const QString& url);
    // Gives the active tab's page the keyboard focus.
    QWidget* FocusPage();

    CMainFrame* Frame() const { return m_app.MainFrame(); }

    CQuillmoorApp& m_app;
    CScriptedHttpServer& m_site;
};

void TestMainFrame::startsWithOneTabOnTheHomePage()
{
    // This test runs first, so the frame still has only the tab that InitInstance opened.
    QCOMPARE(Frame()->Tabs().size(), 1);
    CChildFrame* tab = Frame()->ActiveTab();
    // The caption is a fixed text, not the page's title.
    QCOMPARE(tab->windowTitle(), QStringLiteral("YouTube"));
    QTRY_COMPARE_WITH_TIMEOUT(tab->View()->url().toString(), m_site.Url("/"), kPageTimeoutMs);
    tab->View()->WaitUntilReady();
    QString html;
    // The document HTML can be read before the home text arrives, so the check is polled until it
    // appears. The outer markup must then start at <html>, and the body's at <body>.
    QTRY_VERIFY_WITH_TIMEOUT(tab->View()->GetDocumentHtml(html) && html.contains("home page"),
                             kPageTimeoutMs);
    QVERIFY2(html.startsWith("<html>"), qPrintable(html));
    QVERIFY(tab->View()->GetBodyHtml(html));
    QVERIFY(html.startsWith("<body>"));
}

void TestMainFrame::newTabAddsASecondTab()
{
    // Triggering the action adds a tab and makes it the active one.
    Frame()->ApplicationCommands().newTab->trigger();
    QCOMPARE(Frame()->Tabs().size(), 2);
    for (CChildFrame* tab : Frame()->Tabs())
        QCOMPARE(tab->windowTitle(), QStringLiteral("YouTube"));
    QCOMPARE(Frame()->ActiveTab(), Frame()->Tabs().last());
}

void TestMainFrame::backAfterFollowingALink()
{
    CChildFrame* tab = Frame()->ActiveTab();
    CQuillmoorView* view = tab->View();
    QAction* back = FindAction(TopMenu(Frame(), "&View"), "Back\tAlt+Left Arrow");
    QAction* forward = FindAction(TopMenu(Frame(), "&View"), "Forward\tAlt+Right Arrow");
    QTRY_VERIFY_WITH_TIMEOUT(view->IsDocumentReady() && view->url().toString() == m_site.Url("/"),
                             kPageTimeoutMs);
    // A freshly loaded tab with no history starts with both Back and Forward disabled.
    QVERIFY(!back->isEnabled());
    QVERIFY(!forward->isEnabled());

    // A real click: the engine skips history entries that a script made without the user.
    QVariant box;
    // Asks the page for the link's centre in view coordinates so that a real mouse click can land
    // on it; runJavaScript answers later, hence the poll on box.
    view->page()->runJavaScript(
        QStringLiteral("(function(){var r=document.getElementById('watch').getBoundingClientRect();"
                       "return [r.left + r.width / 2, r.top + r.height / 2];})()"),
        [&box](const QVariant& v) { box = v; });
    QTRY_VERIFY_WITH_TIMEOUT(box.isValid(), kPageTimeoutMs);
    const QPoint link(box.toList().value(0).toInt(), box.toList().value(1).toInt());
    // The engine takes input through the view's focus proxy when there is one, so the click goes
    // there.
    QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(surface, Qt::LeftButton, {}, link);
    QTRY_VERIFY_WITH_TIMEOUT(back->isEnabled(), kPageTimeoutMs);
    QVERIFY(view->CanGoBack());
    QVERIFY(!forward->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), m_site.Url("/watch?v=x7"), kPageTimeoutMs);
    // The caption stays whatever page the tab shows.
    QCOMPARE(tab->windowTitle(), QStringLiteral("YouTube"));

    // Back is triggered only after the watch page is ready; then Forward becomes enabled and the
    // view returns to the home page.
    QTRY_VERIFY_WITH_TIMEOUT(view->IsDocumentReady(), kPageTimeoutMs);
    back->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(forward->isEnabled(), kPageTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), m_site.Url("/"), kPageTimeoutMs);
}

void TestMainFrame::documentHtmlOfAnEmptyView()
{
    // This view never loaded anything: both getters fail, and the document getter clears the stale
    // string.
    CQuillmoorView view;
    QString text = QStringLiteral("stale");
    QVERIFY(!view.GetDocumentHtml(text));
    QVERIFY(text.isEmpty());
    QVERIFY(!view.GetBodyHtml(text));
}

void TestMainFrame::menuTexts_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");

    // Each row gives a top menu, the action's full text with its shortcut after a tab, its status
    // tip, its tool tip and whether it is enabled.
    QTest::newRow("new tab") << "&File"
                             << "&New YouTube Tab\tCtrl+N"
                             << "Open a new YouTube Tab"
                             << "New" << true;
    QTest::newRow("download video") << "&File"
                                    << "&Download Video...\tCtrl+D"
                                    << "Download the video"
                                    << "Download" << true;
    QTest::newRow("close tab") << "&File"
                               << "&Close Tab"
                               << "Close the active document"
                               << "Close" << true;
    QTest::newRow("exit") << "&File"
                          << "E&xit"
                          << "Quit the application; prompts to save documents"
                          << "Exit" << true;
    QTest::newRow("status bar") << "&View"
                                << "&Status Bar"
                                << "Show or hide the status bar"
                                << "Toggle Status Bar" << true;
    QTest::newRow("refresh") << "&View"
                             << "Refresh\tF5"
                             << "Refresh the contents of the current page"
                             << "Refresh" << true;
    QTest::newRow("stop") << "&View"
                          << "Stop\tEsc"
                          << "Stop the current page from loading"
                          << "Stop" << true;
    QTest::newRow("about") << "&Help"
                           << "&About Quillmoor..."
                           << "Display program information, version number and copyright"
                           << "About" << true;
}

void TestMainFrame::menuTexts()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QString, statusTip);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);

    QMenu* top = TopMenu(Frame(), menu);
    QVERIFY(top);
    QAction* action = FindAction(top, text);
    QVERIFY2(action, qPrintable(text));
    QCOMPARE(action->statusTip(), statusTip);
    QCOMPARE(action->toolTip(), toolTip);
    QCOMPARE(action->isEnabled(), enabled);

    // The menu bar must also hold exactly File, View and Help, in that order; this is checked
    // again for every row.
    QStringList titles;
    for (QAction* a : Frame()->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&View", "&Help"}));
}

void TestMainFrame::acceleratorsAreExactlyTheTable()
{
    QStringList keys;
    // Only actions owned directly by the frame are gathered. Both lists are sorted, so order does
    // not matter, but a missing, duplicated or extra key does.
    for (QAction* action : Frame()->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        for (const QKeySequence& key : action->shortcuts())
            keys << key.toString();
    keys.sort();
    QStringList expected{"Ctrl+C",    "Ctrl+Ins",      "Shift+Del", "Ctrl+X",   "Ctrl+V",
                         "Shift+Ins", "Alt+Backspace", "Ctrl+Z",    "Ctrl+N",   "Ctrl+O",
                         "Ctrl+P",    "Ctrl+S",        "F6",        "Shift+F6", "Ctrl+D"};
    expected.sort();
    QCOMPARE(keys, expected);
    // Beside the table: Ctrl+L, the address field's.
    QStringList addressKeys;
    // Ctrl+L belongs to an action on the address field's parent widget, not on the frame, so it is
    // checked apart and must be that widget's only shortcut.
    for (QAction* action : Frame()->AddressField()->parentWidget()->actions())
        for (const QKeySequence& key : action->shortcuts())
            addressKeys << key.toString();
    QCOMPARE(addressKeys, QStringList{"Ctrl+L"});

    // The bars list of the View menu ends with Customize, which nobody handles.
    QMenu* bars = FindAction(TopMenu(Frame(), "&View"), "&Toolbars and Docking Windows")->menu();
    // aboutToShow is emitted by hand so the entries are those a user opening the submenu would
    // see; separators are skipped when listing them.
    emit bars->aboutToShow();
    QStringList entries;
    for (QAction* a : bars->actions())
        if (!a->isSeparator())
            entries << a->text();
    QVERIFY2(entries.contains("Standard") && entries.contains("Download List"),
             qPrintable(entries.join(", ")));
    QCOMPARE(entries.constLast(), QStringLiteral("Customize..."));
    // The final action is present but disabled.
    QVERIFY(!bars->actions().constLast()->isEnabled());
}

void TestMainFrame::downloadListDockedAtTheBottom()
{
    COutputWnd* pane = Frame()->OutputWnd();
    QCOMPARE(pane->windowTitle(), QStringLiteral("Download List"));
    QCOMPARE(Frame()->dockWidgetArea(pane), Qt::BottomDockWidgetArea);
    QCOMPARE(Frame()->ToolBar()->windowTitle(), QStringLiteral("Standard"));
    // First start: large images with text labels.
    QVERIFY(Frame()->IsLargeToolbar());
    QCOMPARE(Frame()->ToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The status bar must hold a label whose object name is CAP.
    QVERIFY(Frame()->statusBar()->findChild<QLabel*>("CAP"));
}

void TestMainFrame::openedFileTitlesItsTab()
{
    const int before = Frame()->Tabs().size();
    // The path need not exist: opening it adds a tab titled after the file name, and that tab
    // still shows the site's home page.
    m_app.OpenDocumentFile(QStringLiteral("/tmp/somewhere/notes.txt"));
    QCOMPARE(Frame()->Tabs().size(), before + 1);
    QCOMPARE(Frame()->ActiveTab()->windowTitle(), QStringLiteral("notes.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(Frame()->ActiveView()->url().toString(), m_site.Url("/"),
                              kPageTimeoutMs);
    // New Tab takes "YouTube" again.
    m_app.OnFileNew();
    QCOMPARE(Frame()->ActiveTab()->windowTitle(), QStringLiteral("YouTube"));
}

void TestMainFrame::saveWritesAnEmptyFileAndRetitles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved tab.htm"));
    CChildFrame* tab = Frame()->ActiveTab();
    // Saving writes an empty file and renames the tab after it, while a path inside a folder that
    // does not exist fails.
    QVERIFY(tab->Document()->OnSaveDocument(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(tab->windowTitle(), QStringLiteral("saved tab.htm"));
    QVERIFY(!tab->Document()->OnSaveDocument(dir.filePath(QStringLiteral("missing/x.htm"))));
}

void TestMainFrame::navigatePostSendsAForm()
{
    // Routes added here stay on the shared server for the tests that follow.
    m_site.Route("/form", CScriptedHttpServer::Html("<html><body>posted</body></html>"));
    CQuillmoorView* view = Frame()->ActiveView();
    // The body q=cats&x=1 is 10 bytes, which the request's Content-Length must state, sent with
    // the form content type.
    view->NavigatePost(m_site.Url("/form"), QStringLiteral("q=cats&x=1"));
    // Polls until the newest recorded request is the POST, since the server records every request
    // the engine makes.
    QTRY_VERIFY_WITH_TIMEOUT(!m_site.Requests().isEmpty() &&
                                 m_site.Requests().constLast().startsWith("POST /form "),
                             kPageTimeoutMs);
    const QByteArray request = m_site.Requests().constLast();
    QVERIFY2(request.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
             request.constData());
    QVERIFY(request.contains("\r\nContent-Length: 10\r\n"));
    view->WaitUntilReady();
    QVERIFY(view->IsDocumentReady());
}

void TestMainFrame::layoutIsKeptBetweenRuns()
{
    // The large toolbar is turned off and the layout saved, then a second, separate frame must
    // restore that setting; the live frame is set back to large afterwards for the later tests.
    Frame()->SetLargeToolbar(false);
    Frame()->SaveLayout();
    CMainFrame next;
    QVERIFY(next.RestoreLayout());
    QVERIFY(!next.IsLargeToolbar());
    Frame()->SetLargeToolbar(true);
}

void TestMainFrame::helpDescribesTheCommandLine()
{
    QProcess program;
    // The macro is joined to the program's file name by string literal concatenation, so it must
    // expand to a string literal.
    program.start(QStringLiteral(QUILLMOOR_CONVERTER_DIR "/quillmoor"), {"--help"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray help = program.readAllStandardOutput();
    QVERIFY2(help.contains("[options] [file]") && help.contains("Opens a tab titled after the"),
             help.constData());
}

void TestMainFrame::windowsDialogActivatesAndCloses()
{
    // Two file tabs give the dialog distinct titles to find. The list must match the tab count,
    // and its current item must be the tab opened last.
    m_app.OpenDocumentFile(QStringLiteral("/tmp/first.txt"));
    m_app.OpenDocumentFile(QStringLiteral("/tmp/second.txt"));
    const int before = Frame()->Tabs().size();
    CWindowsDialog dialog(Frame()->TabArea(), Frame());
    QListWidget* list = dialog.List();
    QCOMPARE(list->count(), before);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("second.txt"));

    list->clearSelection();
    const auto find = [list](const QString& title) {
        return list->findItems(title, Qt::MatchExactly).constFirst();
    };
    // Only second.txt is selected before CloseSelected. The tab count is polled, and then the list
    // must have lost its row too.
    find("second.txt")->setSelected(true);
    dialog.CloseSelected();
    QTRY_COMPARE(Frame()->Tabs().size(), before - 1);
    QCOMPARE(list->count(), before - 1);

    // Activating the current item brings first.txt to the front.
    list->setCurrentItem(find("first.txt"));
    dialog.ActivateSelected();
    QCOMPARE(Frame()->ActiveTab()->windowTitle(), QStringLiteral("first.txt"));
}

CQuillmoorView* TestMainFrame::ShowInNewTab(const QString& url)
{
    // Opens a tab with the application's new-file command, then navigates. Returns nullptr if the
    // address and the ready state are not both reached within the page timeout, so callers wrap it
    // in QVERIFY.
    m_app.OnFileNew();
    CQuillmoorView* view = Frame()->ActiveView();
    view->NavigateTo(url);
    if (!QTest::qWaitFor([&] { return view->url().toString() == url && view->IsDocumentReady(); },
                         kPageTimeoutMs))
        return nullptr;
    return view;
}

QWidget* TestMainFrame::FocusPage()
{
    // Keyboard focus needs an active window. Returns nullptr if the window never activates or if
    // focus does not arrive within 5 s.
    Frame()->activateWindow();
    if (!QTest::qWaitForWindowActive(Frame()))
        return nullptr;
    CQuillmoorView* view = Frame()->ActiveView();
    QWidget* page = view->focusProxy() ? view->focusProxy() : view;
    page->setFocus();
    return QTest::qWaitFor([page] { return page->hasFocus(); }, 5000) ? page : nullptr;
}

void TestMainFrame::captionNamesTheActiveTab()
{
    // The frame's caption is the program name followed by the active tab's caption, and it follows
    // every change of active tab.
    m_app.OnFileNew();
    CChildFrame* youTube = Frame()->ActiveTab();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - YouTube"));
    m_app.OpenDocumentFile(QStringLiteral("/tmp/caption/notes.txt"));
    CChildFrame* notes = Frame()->ActiveTab();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - notes.txt"));
    Frame()->TabArea()->setActiveSubWindow(youTube);
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - YouTube"));

    // A tab renamed by Save renames the caption too.
    QTemporaryDir dir;
    Frame()->TabArea()->setActiveSubWindow(notes);
    QVERIFY(notes->Document()->OnSaveDocument(dir.filePath(QStringLiteral("kept.htm"))));
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - kept.htm"));
    notes->close();
    // After the active tab closes, the earlier tab is in front again and the caption follows; the
    // check is polled.
    QTRY_COMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - YouTube"));
}

void TestMainFrame::backAndForwardFollowTheCurrentTab()
{
    m_site.Route("/first", CScriptedHttpServer::Html("<html><body>first</body></html>"));
    m_site.Route("/second", CScriptedHttpServer::Html("<html><body>second</body></html>"));
    QAction* back = FindAction(TopMenu(Frame(), "&View"), "Back\tAlt+Left Arrow");
    QAction* forward = FindAction(TopMenu(Frame(), "&View"), "Forward\tAlt+Right Arrow");
    CTabArea* area = Frame()->TabArea();
    // A tab that shows nothing has no history at all.
    CChildFrame* empty = area->OpenTab(QStringLiteral("YouTube"), false);
    CQuillmoorView* view = ShowInNewTab(m_site.Url("/first"));
    QVERIFY(view);
    // QPointer lets the test see when the tab has been destroyed after close.
    QPointer<CChildFrame> tab = area->ActiveTab();
    view->NavigateTo(m_site.Url("/second"));
    QTRY_VERIFY_WITH_TIMEOUT(back->isEnabled() && view->IsDocumentReady(), kPageTimeoutMs);

    area->setActiveSubWindow(empty);
    QVERIFY(!back->isEnabled());
    // A tab behind that changes its history leaves the commands as the tab in front has them.
    view->OnGoBack();
    QTRY_VERIFY_WITH_TIMEOUT(view->CanGoForward(), kPageTimeoutMs);
    QVERIFY(!forward->isEnabled());
    // Bringing the tab back to the front updates both actions from its view.
    area->setActiveSubWindow(tab);
    QVERIFY(back->isEnabled() == view->CanGoBack() && forward->isEnabled());

    // The tab that takes a closed one's place brings its own state.
    tab->close();
    // Whichever tab becomes active after the close sets the state of both actions.
    QTRY_VERIFY(tab.isNull());
    CQuillmoorView* now = Frame()->ActiveView();
    QVERIFY(now);
    QCOMPARE(back->isEnabled(), now->CanGoBack());
    QCOMPARE(forward->isEnabled(), now->CanGoForward());
}

void TestMainFrame::newWindowsOpenInANewTab_data()
{
    QTest::addColumn<QString>("how");

    // The click row clicks at (40, 40), inside the 300 by 80 block link; the other rows run their
    // script directly in the page.
    QTest::newRow("a link with target _blank, clicked") << "click";
    QTest::newRow("window.open from a script") << "window.open('/opened')";
    QTest::newRow("a pop-up window with its features")
        << "window.open('/opened', 'pop', 'width=300,height=200')";
}

void TestMainFrame::newWindowsOpenInANewTab()
{
    QFETCH(QString, how);
    m_site.Route("/links",
                 CScriptedHttpServer::Html(
                     "<html><body><a id='out' target='_blank' href='/opened' "
                     "style='display:block;width:300px;height:80px'>out</a></body></html>"));
    m_site.Route("/opened", CScriptedHttpServer::Html("<html><body>opened</body></html>"));
    CQuillmoorView* view = ShowInNewTab(m_site.Url("/links"));
    QVERIFY(view);
    const int before = Frame()->Tabs().size();

    if (how == QLatin1String("click")) {
        // A real click: the engine lets a page open windows on the user's gesture.
        QVERIFY(FocusPage());
        QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 40));
    } else {
        view->page()->runJavaScript(how);
    }
    // Every way must add exactly one tab and make it active, with a view of its own, the fixed
    // caption and the opened address.
    QTRY_COMPARE_WITH_TIMEOUT(Frame()->Tabs().size(), before + 1, kPageTimeoutMs);
    CChildFrame* opened = Frame()->ActiveTab();
    QVERIFY(opened->View() != view);
    QCOMPARE(opened->windowTitle(), QStringLiteral("YouTube"));
    QTRY_COMPARE_WITH_TIMEOUT(opened->View()->url().toString(), m_site.Url("/opened"),
                              kPageTimeoutMs);
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Quillmoor - YouTube"));
}

void TestMainFrame::viewKeysWhileThePageHasTheFocus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QString>("effect");

    // Each row presses a key on the focused page; the effect decides which history or loading
    // state is set up first and what is checked afterwards.
    QTest::newRow("F5 reloads") << int(Qt::Key_F5) << false << "reload";
    QTest::newRow("Alt+Left goes back") << int(Qt::Key_Left) << true << "back";
    QTest::newRow("Alt+Right goes forward") << int(Qt::Key_Right) << true << "forward";
    QTest::newRow("Esc stops a page that is loading") << int(Qt::Key_Escape) << false << "stop";
}

void TestMainFrame::viewKeysWhileThePageHasTheFocus()
{
    QFETCH(int, key);
    QFETCH(bool, alt);
    QFETCH(QString, effect);
    m_site.Route("/first", CScriptedHttpServer::Html("<html><body>first</body></html>"));
    m_site.Route("/second", CScriptedHttpServer::Html("<html><body>second</body></html>"));
    CScriptedHttpServer::Reply slow = CScriptedHttpServer::Html("<html><body>slow</body></html>");
    // The slow route holds back its headers for 8 s, much longer than the 5 s the stop check
    // allows.
    slow.headDelayMs = 8000;
    m_site.Route("/slow", slow);

    CQuillmoorView* view = ShowInNewTab(m_site.Url("/first"));
    QVERIFY(view);
    // Reload needs only the first page; back and forward need a real second load behind or ahead
    // of it.
    if (effect != QLatin1String("reload")) {
        // Back needs a page behind, forward one ahead; a history the user made by a real load.
        view->NavigateTo(m_site.Url("/second"));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == "/second" && view->IsDocumentReady(),
                                 kPageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(view->CanGoBack(), kPageTimeoutMs);
    }
    if (effect == QLatin1String("forward")) {
        view->OnGoBack();
        QTRY_VERIFY_WITH_TIMEOUT(view->CanGoForward() && view->IsDocumentReady(), kPageTimeoutMs);
    }
    if (effect == QLatin1String("stop")) {
        // This spy waits only until the slow load has started, so Esc arrives while the page is
        // still loading.
        QSignalSpy started(view, &QWebEngineView::loadStarted);
        view->NavigateTo(m_site.Url("/slow"));
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), kPageTimeoutMs);
    }
    // These spies are created after the setup, so they record only what the key causes.
    QSignalSpy started(view, &QWebEngineView::loadStarted);
    QSignalSpy finished(view, &QWebEngineView::loadFinished);

    QWidget* page = FocusPage();
    QVERIFY(page);
    QTest::keyClick(page, Qt::Key(key), alt ? Qt::AltModifier : Qt::NoModifier);
    if (effect == QLatin1String("reload")) {
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty() && !finished.isEmpty(), kPageTimeoutMs);
        QCOMPARE(view->url().path(), QStringLiteral("/first"));
    } else if (effect == QLatin1String("back")) {
        QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), QStringLiteral("/first"), kPageTimeoutMs);
    } else if (effect == QLatin1String("forward")) {
        QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), QStringLiteral("/second"), kPageTimeoutMs);
    } else {
        // Stopped long before the server would have answered.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
        // loadFinished carries false when the load was stopped.
        QCOMPARE(finished.constLast().value(0).toBool(), false);
    }
}

void TestMainFrame::viewKeysDoNothingInTheDownloadList()
{
    m_site.Route("/first", CScriptedHttpServer::Html("<html><body>first</body></html>"));
    m_site.Route("/second", CScriptedHttpServer::Html("<html><body>second</body></html>"));
    CQuillmoorView* view = ShowInNewTab(m_site.Url("/first"));
    QVERIFY(view);
    view->NavigateTo(m_site.Url("/second"));
    QTRY_VERIFY_WITH_TIMEOUT(view->CanGoBack() && view->IsDocumentReady(), kPageTimeoutMs);
    // The request count taken here lets the test show that F5 sent nothing.
    const qsizetype requests = m_site.Requests().size();

    Frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    QWidget* list = Frame()->OutputWnd()->List();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // Both keys go to the download list while it has focus. Half a second later the view must
    // still be on /second, with no new request.
    QTest::keyClick(list, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_F5);
    QTest::qWait(500);
    QCOMPARE(view->url().path(), QStringLiteral("/second"));
    QCOMPARE(m_site.Requests().size(), requests);
}

void TestMainFrame::tabsShareOnePersistentProfile()
{
    CScriptedHttpServer::Reply setter =
        CScriptedHttpServer::Html("<html><body>cookie</body></html>");
    // The cookie header is added by editing the reply's head, so the replace takes effect only if
    // Html's head contains this exact line.
    setter.head.replace("Connection: close\r\n",
                        "Connection: close\r\nSet-Cookie: sid=42; Max-Age=3600; Path=/\r\n");
    m_site.Route("/login", setter);
    m_site.Route("/after", CScriptedHttpServer::Html("<html><body>after</body></html>"));

    CQuillmoorView* first = ShowInNewTab(m_site.Url("/login"));
    QVERIFY(first);
    CQuillmoorView* second = ShowInNewTab(m_site.Url("/after"));
    QVERIFY(second);
    // Both views must share one profile object that is not off the record, keeps persistent
    // cookies and stores its data under the XDG_DATA_HOME set in main.
    QWebEngineProfile* profile = first->page()->profile();
    QCOMPARE(second->page()->profile(), profile);
    QVERIFY(!profile->isOffTheRecord());
    QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
    // Kept in the user's data folder, where the next start finds it.
    QVERIFY2(
        profile->persistentStoragePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME") + u'/'),
        qPrintable(profile->persistentStoragePath()));
    // The login of one tab is the other tab's too.
    QVERIFY2(m_site.Requests().constLast().contains("\r\nCookie: sid=42\r\n"),
             m_site.Requests().constLast().constData());
}

void TestMainFrame::unknownSwitchesAreIgnored()
{
    QProcess program;
    // Unknown switches, --disable-gpu among them, are reported on standard error and skipped;
    // --help still prints the usage text and exits with 0.
    program.start(QStringLiteral(QUILLMOOR_CONVERTER_DIR "/quillmoor"),
                  {"--no-such-switch", "--disable-gpu", "--help"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray warnings = program.readAllStandardError();
    QVERIFY2(warnings.contains("ignoring the unknown option --no-such-switch") &&
                 warnings.contains("ignoring the unknown option --disable-gpu"),
             warnings.constData());
    QVERIFY(program.readAllStandardOutput().contains("[options] [file]"));
}

void TestMainFrame::addressToOpen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    // Each row gives what was typed and the address AddressToOpen returns, as a string; an empty
    // expected value means the returned QUrl prints as empty, so nothing opens.
    QTest::newRow("a bare host goes to https") << "example.com"
                                               << "https://example.com";
    // Spaces around the input are trimmed, and an address without a scheme gets https.
    QTest::newRow("a host, a port and a path") << "  127.0.0.1:8080/watch?v=x7 "
                                               << "https://127.0.0.1:8080/watch?v=x7";
    QTest::newRow("http as typed") << "http://127.0.0.1:5/a"
                                   << "http://127.0.0.1:5/a";
    // Scheme and host come back in lower case. The refused rows include words, file, script, data,
    // ftp and an http address without a host.
    QTest::newRow("HTTPS in capitals") << "HTTPS://Example.com/"
                                       << "https://example.com/";
    QTest::newRow("nothing") << "   "
                             << "";
    QTest::newRow("words") << "a clip of a harbour"
                           << "";
    QTest::newRow("a local file") << "file:///etc/passwd"
                                  << "";
    QTest::newRow("a file without slashes") << "file:/etc/passwd"
                                            << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "";
    QTest::newRow("data") << "data:text/html,<b>x</b>"
                          << "";
    QTest::newRow("another scheme with a host") << "ftp://127.0.0.1/"
                                                << "";
    QTest::newRow("no host") << "http:///x"
                             << "";
}

void TestMainFrame::addressToOpen()
{
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    QCOMPARE(CMainFrame::AddressToOpen(typed).toString(), opened);
}

void TestMainFrame::addressFieldFollowsTheTabAndGoes()
{
    CQuillmoorView* home = ShowInNewTab(m_site.Url("/"));
    QLineEdit* field = Frame()->AddressField();
    QTRY_COMPARE(field->text(), m_site.Url("/"));
    // The tab's tooltip names the page and its address; its text stays the document's.
    const int index = int(
        Frame()->TabArea()->subWindowList(QMdiArea::CreationOrder).indexOf(Frame()->ActiveTab()));
    QTabBar* tabs = Frame()->TabArea()->findChild<QTabBar*>();
    // The tooltip is the page title, a newline, then the address.
    QTRY_COMPARE(tabs->tabToolTip(index),
                 QStringLiteral("YouTube - Broadcast Yourself.\n") + m_site.Url("/"));
    QCOMPARE(tabs->tabText(index), QStringLiteral("YouTube"));

    // Ctrl+L takes the field with its text selected; Enter goes where it says.
    Frame()->activateWindow();
    // The page gets focus first, so Ctrl+L is shown to work from the page; the field must then
    // have focus with all its text selected.
    FocusPage();
    QTest::keyClick(Frame(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->selectedText(), field->text());
    const QString watch = m_site.Url("/watch?v=x7");
    // Typing replaces the selected text, so the field holds only the watch address, and Enter
    // loads it in the home tab.
    QTest::keyClicks(field, watch);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(home->url().toString(), watch, kPageTimeoutMs);
    QTRY_COMPARE(field->text(), watch);

    // Another tab shows its own address; coming back shows this one's again.
    ShowInNewTab(m_site.Url("/"));
    QTRY_COMPARE(field->text(), m_site.Url("/"));
    Frame()->TabArea()->setActiveSubWindow(
        Frame()->TabArea()->subWindowList(QMdiArea::CreationOrder).at(index));
    QTRY_COMPARE(field->text(), watch);

    // What cannot be opened opens nothing.
    field->setText(QStringLiteral("javascript:alert(1)"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(200);
    QCOMPARE(home->url().toString(), watch);
}

void TestMainFrame::closingCancelsTransfersOnly()
{
    COutputWnd* pane = Frame()->OutputWnd();
    // Two thread objects, not started here, act as jobs: row 0 is shown downloading, and row 1
    // converting after a queued step.
    CDownloadThread downloading;
    CDownloadThread converting;
    CDownloadListModel* rows = Frame()->Downloads()->Rows();
    rows->AddJobRow(&downloading, "a.flv", MakeParams({}, "/v/a.flv"));
    rows->ShowDownloadProgress(&downloading, 100, 10, 5);
    rows->AddJobRow(&converting, "b.mp3", MakeParams({}, "/v/b.mp3", OutputFormat::Mp3));
    rows->ShowConversionProgress(&converting, 100, 10);
    rows->ShowConversionQueued(&converting);
    rows->ShowConversionProgress(&converting, 100, 10);
    QSignalSpy destroyed(pane, &QObject::destroyed);
    const QStringList statuses{rows->CellText(0, CDownloadListModel::Status),
                               rows->CellText(1, CDownloadListModel::Status)};
    QCOMPARE(statuses, (QStringList{"Downloading", "Converting"}));

    // Closing the frame asks the downloading job to cancel and marks its row Cancelling, while the
    // converting job keeps its Run request and its status.
    QVERIFY(Frame()->close());
    QCOMPARE(rows->CellText(0, CDownloadListModel::Status), QStringLiteral("Cancelling"));
    QCOMPARE(rows->CellText(1, CDownloadListModel::Status), QStringLiteral("Converting"));
    QCOMPARE(downloading.Requested(), CDownloadThread::Request::Cancel);
    QCOMPARE(converting.Requested(), CDownloadThread::Request::Run);
    QSignalSpy rowsGone(rows, &QObject::destroyed);
    // By the end of ExitInstance the output pane and the rows model must each have been destroyed
    // exactly once.
    m_app.ExitInstance();
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(rowsGone.count(), 1);
}

int main(int argc, char** argv)
{
    // The attribute must be set before the application object exists, as the web engine requires.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Config and data go to temporary folders, so each run starts from empty settings and an empty
    // profile.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    CScriptedHttpServer site;
    site.Route("/", CScriptedHttpServer::Html(kHome));
    site.Route("/watch", CScriptedHttpServer::Html(kWatch));
    // The program takes its site's host and port from this variable, which is why the home tab
    // loads from the local server.
    qputenv("QUILLMOOR_SITE_HOST", site.HostAndPort().toLatin1());
    // The maker's server announces a newer version than this test program's (it has no version
    // record, so any version is newer); the user answers No and the start-up goes on.
    site.Route("/quillmoor_version.xml",
               CScriptedHttpServer::Status(200, "OK",
                                           "<v><QuillmoorYouTube>1.1.0.1</QuillmoorYouTube></v>"));
    qputenv("QUILLMOOR_MAKER_HOST", site.HostAndPort().toLatin1());

    // The program gets only its own name, so the test's arguments reach qExec and not the
    // program's option parsing.
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    CQuillmoorApp app(appArgc, appArgv);
    // Closing the frame in the last test must not quit the application while qExec is still
    // running.
    app.setQuitOnLastWindowClosed(false);
    QStringList prompts;
    {
        // The answerer replies No to message boxes shown while it lives and records their texts;
        // exactly one, the update prompt, is expected.
        CMessageBoxAnswer no(QMessageBox::No);
        // If InitInstance fails, the run ends with 1 before any test.
        if (!app.InitInstance())
            return 1;
        prompts = no.texts;
    }
    if (prompts.size() != 1) {
        std::fprintf(stderr, "FAIL: the update prompt came %d times\n", int(prompts.size()));
        return 1;
    }
    TestMainFrame test(app, site);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainframe.moc"

// The web engine's own code (not built with the sanitizer) frees some objects through a base
// type of another size; that is its business, not this program's.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
