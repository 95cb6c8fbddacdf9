#pragma once

#include "capture/videosource.h"

#include <QString>

#include <memory>
#include <vector>

class CDownloadJobs;
class CDownloadThread;
class CVideoPage;
class QWidget;

// The Download Video command: from the video page shown in a browser tab to a running job in
// the Download List. It reads the page, asks its ways of finding the video in turn (the video
// site's markers, then the media the page names), lets the user pick one when the page offers
// several, asks for the target and its type in "Save Video As", fetches the converter when a
// conversion needs it, then starts the download in the jobs session. Runs on the
// user-interface thread, one run at a time in the whole program. What it decides without
// asking is in capture/downloadrules.h.
class CDownloadVideoCommand final {
public:
    static constexpr char kDialogTitle[] = "Save Video As";
    static constexpr char kLastFolderKey[] = "DownloadVideo/lastFolder";

    // tab is the browser tab's view and page the page it shows; reading the page runs the event
    // loop, during which the tab may close.
    CDownloadVideoCommand(QWidget& tab, CDownloadJobs& jobs, CVideoPage& page);
    ~CDownloadVideoCommand();

    // The ways of finding the video, asked in this order; the first that finds any medium
    // wins. The video site's markers, then the page's own media, then what the tab fetched,
    // then the extractor, unless set.
    void SetSources(std::vector<std::unique_ptr<CVideoSource>> sources);

    // Where the converter is looked for, and fetched to when missing: the program's folder
    // unless set.
    void SetConverterFolder(const QString& folder) { m_strConverterFolder = folder; }

    // Runs the command. Returns the job it started, or null when it ended without one; also
    // null at once while another run is waiting for its page.
    CDownloadThread* Run();

private:
    QWidget& m_tab;
    CDownloadJobs& m_jobs;
    CVideoPage& m_page;
    std::vector<std::unique_ptr<CVideoSource>> m_sources;
    QString m_strConverterFolder;
};
