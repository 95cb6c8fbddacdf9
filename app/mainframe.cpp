/*
 * Builds and runs the program's main window. The constructor creates the shared download jobs, the
 * tab area, the actions, then the bars, panes and docked Download List that show those actions,
 * and wires the tab area's signals to them. Most commands reach the current tab's view through
 * RouteToView, and the actions that need a tab are enabled or disabled as tabs come and go. The
 * window's geometry, bar state and toolbar size are written to QSettings on close and read back by
 * RestoreLayout.
 */
#include "app/mainframe.h"

#include "app/windowsdialog.h"
#include "browser/childframe.h"
#include "browser/profilecookies.h"
#include "browser/quillmoordoc.h"
#include "browser/quillmoorview.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/outputlist.h"
#include "downloadlist/outputwnd.h"
#include "res/stringtable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace {

// A command's prompt: the status-bar text before the line break, the tooltip after it.
void SetPrompt(QAction* action, int id)
{
    // A prompt such as "Opens a tab\nNew Tab" gives the status tip "Opens a tab" and the tooltip
    // "New Tab"; a prompt without a line break leaves the tooltip empty.
    const QString prompt = LoadResString(id);
    action->setStatusTip(prompt.section(u'\n', 0, 0));
    action->setToolTip(prompt.section(u'\n', 1, 1));
    // Toolbar labels are the short names, not the menu texts with their key names.
    action->setIconText(prompt.section(u'\n', 1, 1));
}

// Pairs the normal image with its "-hot" twin, which Qt shows in Active mode, for example while
// the pointer is over a toolbar button.
QIcon ToolbarIcon(const QString& name)
{
    QIcon icon(QStringLiteral(":/icons/%1.svg").arg(name));
    icon.addFile(QStringLiteral(":/icons/%1-hot.svg").arg(name), {}, QIcon::Active);
    return icon;
}

// A promptId of 0 sets no prompt, and an empty icon name sets no image; menus always show the text
// alone, so icons appear only on toolbars.
QAction* MakeAction(QObject* parent, const QString& text, int promptId, const QString& icon = {})
{
    auto* action = new QAction(text, parent);
    if (promptId)
        SetPrompt(action, promptId);
    if (!icon.isEmpty())
        action->setIcon(ToolbarIcon(icon));
    action->setIconVisibleInMenu(false);
    return action;
}

// IsLargeToolbar reads the mode back from the icon width, so these two sizes decide both how the
// toolbar is drawn and how that mode is saved.
constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

} // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(LoadResString(IDR_QUILLMOOR));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillmoor.svg")));
    // Comes first: the tab area and the Download List dock are both handed this object.
    m_pDownloads = std::make_unique<CDownloadJobs>();
    // A download of a page's media is sent the cookies the tabs' profile holds for its host.
    m_pDownloads->SetCookieSource(
        [cookies = QPointer<CProfileCookies>(CExHtmlView::SharedCookies())](const QString& url) {
            // Once the profile's cookie store is gone, the QPointer reads null and downloads get
            // no cookie lines.
            return cookies ? cookies->LinesFor(QUrl(url)) : QList<QByteArray>();
        });
    m_pTabArea = new CTabArea(this);
    m_pTabArea->SetDownloads(m_pDownloads.get());
    setCentralWidget(m_pTabArea);
    // The order matters: menus, toolbar and status bar take actions made here, and CreateStatusBar
    // also needs m_actStatusBar, which CreateMenus makes.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateAddressBar();
    CreateStatusBar();
    CreateDockingWindows();
    // m_actWindows exists only after CreateActions has run.
    m_pTabArea->SetWindowsAction(m_actWindows);
    connect(m_pTabArea, &CTabArea::currentTabChanged, this, &CMainFrame::OnCurrentTabChanged);
    connect(m_pTabArea, &CTabArea::titleChanged, this, &CMainFrame::UpdateFrameTitle);
    connect(m_pTabArea, &CTabArea::backForwardChanged, this, &CMainFrame::UpdateBackForward);
    // m_pAddress is created in CreateAddressBar, so this connection must follow it.
    connect(m_pTabArea, &CTabArea::addressChanged, m_pAddress, [this](const QUrl& address) {
        // What the user is typing stays until Enter or Esc.
        if (!m_pAddress->hasFocus() || !m_pAddress->isModified())
            m_pAddress->setText(address.toDisplayString());
    });
    // Starts in the no-tab state: the commands that need a tab are disabled and the title is the
    // bare program name. Opening the first tab enables them again.
    OnCurrentTabChanged(nullptr);
    UpdateBackForward(false, false);
    resize(1100, 760);
}

CMainFrame::~CMainFrame()
{
    // The tab area goes with the base class, after this frame's members: it must not call back.
    disconnect(m_pTabArea, nullptr, this, nullptr);
    // No worker may report while the rows go with the session, before the widgets.
    m_pDownloads->StopAll();
}

void CMainFrame::CreateActions()
{
    CreateApplicationActions();
    CreateFileActions();
    CreateViewActions();
    CreateEditKeys();
    CreatePaneKeys();
    CreateBarActions();
}

void CMainFrame::CreateApplicationActions()
{
    m_commands.newTab =
        MakeAction(this, QStringLiteral("&New YouTube Tab\tCtrl+N"), ID_FILE_NEW, "newtab");
    m_commands.newTab->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    m_commands.open = MakeAction(this, QStringLiteral("Open"), ID_FILE_OPEN);
    m_commands.open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    m_commands.about =
        MakeAction(this, QStringLiteral("&About Quillmoor..."), ID_APP_ABOUT, "about");
    // Enabled once the application connects it: a command without a handler is disabled.
    m_commands.about->setEnabled(false);
    // Open is in no menu or toolbar, so it is added to the frame itself; otherwise Ctrl+O would
    // never fire.
    addAction(m_commands.open);
}

void CMainFrame::CreateFileActions()
{
    m_actClose = MakeAction(this, QStringLiteral("&Close Tab"), ID_FILE_CLOSE);
    connect(m_actClose, &QAction::triggered, this, &CMainFrame::OnCloseTab);
    m_actExit = MakeAction(this, QStringLiteral("E&xit"), ID_APP_EXIT);
    connect(m_actExit, &QAction::triggered, this, &QWidget::close);
    m_actSave = MakeAction(this, QStringLiteral("Save"), ID_FILE_SAVE);
    m_actSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(m_actSave, &QAction::triggered, this, &CMainFrame::OnFileSave);
    m_actPrint = MakeAction(this, QStringLiteral("Print"), ID_FILE_PRINT);
    m_actPrint->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    // Print is enabled only while a tab exists (OnCurrentTabChanged); routing also ignores it when
    // there is no view.
    RouteToView(m_actPrint, &CQuillmoorView::OnFilePrint);
    // Save and Print have keys but no menu entry, so the frame must own them for the keys to work.
    addActions({m_actSave, m_actPrint});
}

void CMainFrame::CreateViewActions()
{
    // The key names in these texts are only part of the texts: no key is bound to them.
    m_actBack = MakeAction(this, QStringLiteral("Back\tAlt+Left Arrow"), ID_VIEW_BACK, "back");
    m_actForward =
        MakeAction(this, QStringLiteral("Forward\tAlt+Right Arrow"), ID_VIEW_FORWARD, "forward");
    m_actRefresh = MakeAction(this, QStringLiteral("Refresh\tF5"), ID_VIEW_REFRESH, "refresh");
    m_actStop = MakeAction(this, QStringLiteral("Stop\tEsc"), ID_VIEW_STOP, "stop");
    m_actDownloadVideo = MakeAction(this, QStringLiteral("&Download Video...\tCtrl+D"),
                                    ID_FILE_DOWNLOAD_VIDEO, "download");
    m_actDownloadVideo->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    // The view's commands: each goes to the current tab, and is enabled while there is one.
    RouteToView(m_actDownloadVideo, &CQuillmoorView::OnDownloadVideo);
    RouteToView(m_actBack, &CQuillmoorView::OnGoBack);
    RouteToView(m_actForward, &CQuillmoorView::OnGoForward);
    RouteToView(m_actRefresh, &CQuillmoorView::OnRefresh);
    RouteToView(m_actStop, &CQuillmoorView::OnStop);
}

void CMainFrame::CreateEditKeys()
{
    // The edit keys reach the page in the current tab.
    const struct {
        QWebEnginePage::WebAction action;
        const char* keys[2];
    } editKeys[] = {
        {QWebEnginePage::Copy, {"Ctrl+C", "Ctrl+Ins"}},
        {QWebEnginePage::Cut, {"Shift+Del", "Ctrl+X"}},
        {QWebEnginePage::Paste, {"Ctrl+V", "Shift+Ins"}},
        {QWebEnginePage::Undo, {"Alt+Backspace", "Ctrl+Z"}},
    };
    // Each entry binds both of its key sequences to one action that forwards the page action to
    // whichever view is current when the key is pressed.
    for (const auto& edit : editKeys) {
        auto* action = new QAction(this);
        action->setShortcuts({QKeySequence(QString::fromLatin1(edit.keys[0])),
                              QKeySequence(QString::fromLatin1(edit.keys[1]))});
        // The web action is captured by value, so each lambda keeps its own entry's action after
        // the loop moves on.
        RouteToView(action, [webAction = edit.action](CQuillmoorView& view) {
            view.triggerPageAction(webAction);
        });
        addAction(action);
    }
}

void CMainFrame::CreatePaneKeys()
{
    auto* nextPane = new QAction(this);
    nextPane->setShortcut(QKeySequence(Qt::Key_F6));
    connect(nextPane, &QAction::triggered, this, &CMainFrame::OnNextPane);
    auto* previousPane = new QAction(this);
    previousPane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    // With only two panes both directions land on the other pane, so Shift+F6 runs the same toggle
    // as F6.
    connect(previousPane, &QAction::triggered, this, &CMainFrame::OnNextPane);
    addActions({nextPane, previousPane});
}

void CMainFrame::CreateBarActions()
{
    // Listed by createPopupMenu but disabled, since nothing is connected to it.
    m_actCustomize = new QAction(LoadResString(IDS_TOOLBAR_CUSTOMIZE), this);
    m_actCustomize->setEnabled(false);
    m_actWindows = new QAction(LoadResString(IDS_WINDOWS_MANAGER), this);
    connect(m_actWindows, &QAction::triggered, this, &CMainFrame::OnWindowManager);
}

void CMainFrame::RouteToView(QAction* action, std::function<void(CQuillmoorView&)> command)
{
    // Tied to this frame, the connection goes when the frame is destroyed. The command runs on
    // whatever view is current at trigger time, and does nothing when no tab exists.
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
        if (CQuillmoorView* view = ActiveView())
            command(*view);
    });
}

void CMainFrame::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(m_commands.newTab);
    file->addAction(m_actDownloadVideo);
    file->addAction(m_actClose);
    file->addSeparator();
    file->addAction(m_actExit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_pBarsMenu = view->addMenu(QStringLiteral("&Toolbars and Docking Windows"));
    connect(m_pBarsMenu, &QMenu::aboutToShow, this, [this] {
        // The menu is rebuilt on every opening, so bars and docks added or renamed since then show
        // up. The fresh list is reparented so the bars menu owns it.
        m_pBarsMenu->clear();
        QMenu* list = createPopupMenu();
        m_pBarsMenu->addActions(list->actions());
        list->setParent(m_pBarsMenu);
    });
    m_actStatusBar = MakeAction(this, QStringLiteral("&Status Bar"), ID_VIEW_STATUS_BAR);
    m_actStatusBar->setCheckable(true);
    m_actStatusBar->setChecked(true);
    view->addAction(m_actStatusBar);
    view->addSeparator();
    QMenu* goTo = view->addMenu(QStringLiteral("Go to"));
    goTo->addAction(m_actBack);
    goTo->addAction(m_actForward);
    view->addAction(m_actRefresh);
    view->addAction(m_actStop);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(m_commands.about);
}

QMenu* CMainFrame::createPopupMenu()
{
    // The frame's bars and panes, as the bar area's context menu lists them, then Customize.
    QMenu* menu = QMainWindow::createPopupMenu();
    // The base class may give no menu at all; a fresh one keeps Customize reachable.
    if (!menu)
        menu = new QMenu(this);
    menu->addSeparator();
    menu->addAction(m_actCustomize);
    return menu;
}

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = addToolBar(LoadResString(IDS_TOOLBAR_STANDARD));
    m_wndToolBar->setObjectName(QStringLiteral("Standard"));
    m_wndToolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_wndToolBar->addAction(m_commands.newTab);
    m_wndToolBar->addAction(m_actDownloadVideo);
    m_wndToolBar->addSeparator();
    m_wndToolBar->addActions({m_actBack, m_actForward, m_actStop, m_actRefresh});
    m_wndToolBar->addSeparator();
    m_wndToolBar->addAction(m_commands.about);
    // Small until RestoreLayout or the application picks a size.
    SetLargeToolbar(false);
}

void CMainFrame::CreateAddressBar()
{
    // Beside the toolbar of fixed buttons, on a line of its own below it.
    addToolBarBreak();
    m_wndAddressBar = addToolBar(QStringLiteral("Address"));
    m_wndAddressBar->setObjectName(QStringLiteral("Address"));
    m_wndAddressBar->setAllowedAreas(Qt::TopToolBarArea);
    m_pAddress = new QLineEdit(m_wndAddressBar);
    m_pAddress->setObjectName(QStringLiteral("AddressField"));
    m_pAddress->setClearButtonEnabled(true);
    m_pAddress->setAccessibleName(QStringLiteral("Address"));
    m_wndAddressBar->addWidget(m_pAddress);
    connect(m_pAddress, &QLineEdit::returnPressed, this, &CMainFrame::OnAddressEntered);
    auto* focus = new QAction(m_wndAddressBar);
    focus->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // Window-wide, so Ctrl+L reaches the field even while focus is in the page.
    focus->setShortcutContext(Qt::WindowShortcut);
    connect(focus, &QAction::triggered, m_pAddress, [this] {
        m_pAddress->setFocus(Qt::ShortcutFocusReason);
        m_pAddress->selectAll();
    });
    m_wndAddressBar->addAction(focus);
}

QUrl CMainFrame::AddressToOpen(const QString& typed)
{
    const QString text = typed.trimmed();
    // Blanks inside mean search words, not an address: "cute cats" gives an empty URL.
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    const bool named = text.contains(QStringLiteral("://"));
    // "file:/etc", "javascript:..." name a scheme too, without slashes; a host's port is digits.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));
    // Only checked when "://" is absent. "mailto:x" and "file:/etc" match and are refused.
    // "localhost:8080" does not match, because the lookahead stops at the digit after the colon,
    // so it goes on to become an https address.
    if (!named && text.contains(otherScheme))
        return {};
    const QUrl address(named ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

void CMainFrame::OnAddressEntered()
{
    const QUrl address = AddressToOpen(m_pAddress->text());
    CQuillmoorView* view = ActiveView();
    // A refused address or a missing tab only beeps, leaving the typed text in place to be
    // corrected.
    if (!view || address.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Clearing the modified flag lets the addressChanged handler overwrite the field again once
    // the page reports its address.
    m_pAddress->setModified(false);
    view->load(address);
    view->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::SetLargeToolbar(bool large)
{
    m_wndToolBar->setIconSize(
        QSize(large ? kLargeIcon : kSmallIcon, large ? kLargeIcon : kSmallIcon));
    m_wndToolBar->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

bool CMainFrame::IsLargeToolbar() const
{
    // Any width of 32 or more counts as large, so a restored bar with bigger icons still reads as
    // large.
    return m_wndToolBar->iconSize().width() >= kLargeIcon;
}

void CMainFrame::CreateStatusBar()
{
    m_pIdleMessage = new QLabel(LoadResString(AFX_IDS_IDLEMESSAGE));
    statusBar()->addWidget(m_pIdleMessage, 1);
    // The lock states cannot be read portably; the indicators stand as the panes show them.
    for (const int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto* indicator = new QLabel(LoadResString(id));
        // The object name is the same resource text, which lets each indicator be found by what it
        // shows.
        indicator->setObjectName(LoadResString(id));
        indicator->setEnabled(false);
        indicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(indicator);
    }
    // Only later toggles matter: the action starts checked and the status bar starts visible, so
    // the two agree from the start.
    connect(m_actStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
}

void CMainFrame::CreateDockingWindows()
{
    m_wndOutput = new COutputWnd(*m_pDownloads, this);
    m_wndOutput->setWindowTitle(LoadResString(IDS_OUTPUT_WND));
    m_wndOutput->setWindowIcon(QIcon(QStringLiteral(":/icons/downloadlist.svg")));
    m_wndOutput->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::BottomDockWidgetArea, m_wndOutput);
}

void CMainFrame::OnCurrentTabChanged(CChildFrame* tab)
{
    // These are the commands that need a tab; Back and Forward are left to UpdateBackForward.
    for (QAction* action :
         {m_actDownloadVideo, m_actRefresh, m_actStop, m_actPrint, m_actSave, m_actClose})
        action->setEnabled(tab != nullptr);
    // With a tab, its title follows at once (titleChanged).
    if (!tab)
        setWindowTitle(LoadResString(IDR_QUILLMOOR));
}

void CMainFrame::UpdateBackForward(bool canGoBack, bool canGoForward)
{
    m_actBack->setEnabled(canGoBack);
    m_actForward->setEnabled(canGoForward);
}

void CMainFrame::UpdateFrameTitle(const QString& tabTitle)
{
    // The program's name, then the current tab's document, as a document window's caption reads.
    setWindowTitle(LoadResString(IDR_QUILLMOOR) + QStringLiteral(" - ") + tabTitle);
}

void CMainFrame::OnCloseTab()
{
    if (CChildFrame* tab = ActiveTab())
        tab->close();
}

void CMainFrame::OnFileSave()
{
    CChildFrame* tab = ActiveTab();
    if (!tab)
        return;
    // The dialog proposes the document's title as the file name; an empty path means the user
    // cancelled, and nothing is saved.
    const QString path = QFileDialog::getSaveFileName(this, QString(), tab->Document()->GetTitle());
    if (!path.isEmpty())
        tab->Document()->OnSaveDocument(path);
}

void CMainFrame::OnWindowManager()
{
    // Modal: the frame waits here until the dialog closes.
    CWindowsDialog dialog(m_pTabArea, this);
    dialog.exec();
}

void CMainFrame::OnNextPane()
{
    // F6 and Shift+F6 move the focus between the two panes: the page and the Download List.
    QWidget* list = m_wndOutput->isVisible() ? m_wndOutput->List() : nullptr;
    QWidget* next = list && !list->hasFocus() ? list : ActiveView();
    if (next)
        next->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::SaveLayout() const
{
    QSettings settings;
    settings.setValue(QStringLiteral("MainFrame/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("MainFrame/state"), saveState());
    settings.setValue(QStringLiteral("MainFrame/largeToolbar"), IsLargeToolbar());
}

bool CMainFrame::RestoreLayout()
{
    QSettings settings;
    // The toolbar key serves as the mark that a layout was ever saved. On the first run this
    // returns false without touching geometry or state, so the caller picks the default toolbar
    // size.
    if (!settings.contains(QStringLiteral("MainFrame/largeToolbar")))
        return false;
    restoreGeometry(settings.value(QStringLiteral("MainFrame/geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("MainFrame/state")).toByteArray());
    SetLargeToolbar(settings.value(QStringLiteral("MainFrame/largeToolbar")).toBool());
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Transfers are cancelled before the layout is saved. The close is always accepted: no running
    // download can keep the window open.
    m_pDownloads->CancelAll();
    SaveLayout();
    event->accept();
}
