#pragma once

#include "downloadlist/rowstate.h"

#include <QDockWidget>

class CDesktopNotifier;
class CDownloadJobs;
class COutputList;
class QTabWidget;

// The docked Download List pane: a tab "Download" whose page lists the session's rows, one per
// download, with the user's commands on them. The session owns the downloads; the pane shows
// them, shows itself when a download is added, and tells the desktop of the ones that end
// unseen.
class COutputWnd final : public QDockWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(COutputWnd)

public:
    explicit COutputWnd(CDownloadJobs& jobs, QWidget* parent = nullptr);

    CDownloadJobs& Jobs() const { return m_jobs; }
    COutputList* List() const { return m_wndList; }

    // Tells the desktop, through its notification service, when a job ends while the window is
    // not the active one; a click on the notice plays the file.
    void NotifyDesktop();

signals:
    // A job came to an end (finished or failed) while the window was not the active one.
    void jobEndedUnseen(const QString& path, const QString& status);

private:
    void OnJobEnded(const QString& path, RowState state);
    // Shown without taking the focus from the page, when a download was added while hidden.
    void ShowQuietly();

    CDownloadJobs& m_jobs;
    QTabWidget* m_wndTabs = nullptr;
    COutputList* m_wndList = nullptr;
    CDesktopNotifier* m_notifier = nullptr;
};
