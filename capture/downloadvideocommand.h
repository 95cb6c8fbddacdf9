#pragma once

#include <QString>

#include <functional>

class CDownloadJobs;
class CDownloadThread;
class QWidget;

// The Download Video command: from the video page shown in a browser tab to a running job in
// the Download List. It reads the page, asks for the target and its type in "Save Video As",
// fetches the converter when a conversion needs it, then starts the download in the jobs
// session. Runs on the user-interface thread, one run at a time in the whole program. What it
// decides without asking is in capture/downloadrules.h.
class CDownloadVideoCommand final {
public:
    static constexpr char kDialogTitle[] = "Save Video As";
    static constexpr char kLastFolderKey[] = "DownloadVideo/lastFolder";

    // tab is the browser tab's view and readPage gives its page's HTML (empty when there is
    // none); it may run the event loop, during which the tab may close.
    CDownloadVideoCommand(QWidget& tab, CDownloadJobs& jobs, std::function<QString()> readPage);

    // Where the converter is looked for, and fetched to when missing: the program's folder
    // unless set.
    void SetConverterFolder(const QString& folder) { m_strConverterFolder = folder; }

    // Runs the command. Returns the job it started, or null when it ended without one; also
    // null at once while another run is waiting for its page.
    CDownloadThread* Run();

private:
    QWidget& m_tab;
    CDownloadJobs& m_jobs;
    std::function<QString()> m_readPage;
    QString m_strConverterFolder;
};
