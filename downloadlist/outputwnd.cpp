#include "downloadlist/outputwnd.h"

#include "controls/desktopnotifier.h"
#include "controls/shelllayer.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/outputlist.h"
#include "res/stringtable.h"

#include <QTabWidget>

COutputWnd::COutputWnd(CDownloadJobs& jobs, QWidget* parent) : QDockWidget(parent), m_jobs(jobs)
{
    setObjectName(QStringLiteral("DownloadList"));
    m_wndTabs = new QTabWidget(this);
    m_wndTabs->setTabPosition(QTabWidget::South);
    m_wndTabs->setDocumentMode(true);
    m_wndList = new COutputList(m_wndTabs);
    m_wndList->SetJobs(&m_jobs);
    m_wndTabs->addTab(m_wndList, LoadResString(IDS_DOWNLOAD_TAB));
    setWidget(m_wndTabs);

    connect(&m_jobs, &CDownloadJobs::jobEnded, this, &COutputWnd::OnJobEnded);
    connect(&m_jobs, &CDownloadJobs::started, this, &COutputWnd::ShowQuietly);
}

void COutputWnd::NotifyDesktop()
{
    if (m_notifier)
        return;
    m_notifier = new CDesktopNotifier(QDBusConnection::sessionBus(), this);
    connect(this, &COutputWnd::jobEndedUnseen, m_notifier, &CDesktopNotifier::Notify);
    connect(m_notifier, &CDesktopNotifier::activated, this,
            [](const QString& path) { CShellLayer::Open(path); });
}

void COutputWnd::OnJobEnded(const QString& path, RowState state)
{
    // A paused job stopped because the user asked; the others have news.
    if (state != RowState::Paused && !window()->isActiveWindow())
        emit jobEndedUnseen(path, RowStates::Text(state));
}

void COutputWnd::ShowQuietly()
{
    // A pane that is no window's part has nowhere to be shown.
    if (isVisible() || !parentWidget())
        return;
    // Shown, not activated: the focus stays on the page. Only this once: a pane the user shows
    // later may take the focus as usual.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}
