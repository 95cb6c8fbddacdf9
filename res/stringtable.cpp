/*
 * Maps a resource number to its user-visible text through one constant table ordered by id. Each
 * row pairs a StringId with a UTF-16 literal. A compile-time check rejects any pair of
 * neighbouring rows that is not strictly ascending, so a duplicate or misplaced entry breaks the
 * build instead of shadowing another. LoadResString binary-searches the table and returns the
 * found literal as a QString, or an empty string for a number the table lacks.
 */
#include "res/stringtable.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. The text is a string literal with static storage, so the table holds only
// pointers and needs no construction at run time.
struct Entry {
    // The search key: rows must keep it strictly ascending, which is why new rows go in by number,
    // not by topic.
    int id;
    // Zero-terminated UTF-16, so the text may hold any character the interface shows.
    const char16_t* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {IDS_OLE_INIT_FAILED,
     u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {IDS_NO_VIDEO_FOUND,
     u"Can not find video to download. Please choose a video on YouTube first."},
    {IDS_FILE_NAME, u"File Name"},
    {IDS_SIZE, u"Size"},
    {IDS_DOWNLOADED, u"Downloaded"},
    {IDS_FULL_PATH, u"Full Path"},
    {IDS_STATUS, u"Status"},
    {IDS_SPEED, u"Speed"},
    {IDS_PROGRESS, u"Progress"},
    {IDS_STARTING, u"Starting"},
    {IDS_DOWNLOADING, u"Downloading"},
    {IDS_COMPLETED, u"Completed"},
    {IDS_ALREADY_LISTED, u"The video is already in your download list"},
    {IDS_SELECT_VIDEO_FIRST, u"Please select a video first."},
    {IDS_NEW_UPDATE,
     u"New update is available. Do you want to go to Norvane and download the latest version now?"},
    {IDS_CONFIRM_CANCEL, u"Are you sure you want to cancel the selected download(s)?"},
    {IDS_CANCELLING, u"Cancelling"},
    {IDS_TARGET_IS_FOLDER, u"%1\nThis is a folder. Choose another name."},
    {IDS_CONVERTING, u"Converting"},
    {IDS_CONVERSION_COMPLETED, u"Completed"},
    {IDS_CONVERSION_QUEUED, u"Conversion Queued"},
    {IDS_FAILED, u"Failed"},
    {IDS_FOLDER_MISSING,
     u"%1\nThis folder does not exist. Choose a folder that exists and try again."},
    {IDS_CONFIRM_REPLACE, u"%1 already exists.\nDo you want to replace it?"},
    {IDS_TOOLBAR_STANDARD, u"Standard"},
    {IDS_TOOLBAR_CUSTOMIZE, u"Customize..."},
    {IDS_CONVERTER_FOLDER_NOT_WRITABLE,
     u"The conversion program cannot be saved in this folder:\n%1\n%2"},
    {IDS_PAUSED, u"Paused"},
    {IDR_QUILLMOOR, u"Quillmoor"},
    {IDS_WINDOWS_MANAGER, u"Windows..."},
    {IDS_MERGING, u"Merging"},
    {IDS_LOOKING_FOR_VIDEO, u"Looking for the video on this page..."},
    {IDS_EXTRACTOR_MISSING,
     u"Many sites' videos are found by yt-dlp, which is not installed. Install Debian's "
     u"package yt-dlp (sudo apt install yt-dlp) and try again."},
    {IDS_OUTPUT_WND, u"Download List"},
    {IDS_DOWNLOAD_TAB, u"Download"},
    {ID_VIEW_BACK, u"Go to the previous page\nGo back"},
    {ID_VIEW_FORWARD, u"Go to the next page\nGo forward"},
    {ID_VIEW_STOP, u"Stop the current page from loading\nStop"},
    {ID_VIEW_REFRESH, u"Refresh the contents of the current page\nRefresh"},
    {ID_FILE_DOWNLOAD_VIDEO, u"Download the video\nDownload"},
    {AFX_IDS_IDLEMESSAGE, u"Ready"},
    {ID_FILE_NEW, u"Open a new YouTube Tab\nNew"},
    {ID_FILE_OPEN, u"Open an existing document\nOpen"},
    {ID_FILE_CLOSE, u"Close the active document\nClose"},
    {ID_FILE_SAVE, u"Save the active document\nSave"},
    {ID_FILE_PRINT, u"Print the active document\nPrint"},
    {ID_APP_ABOUT, u"Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, u"Quit the application; prompts to save documents\nExit"},
    {ID_INDICATOR_CAPS, u"CAP"},
    {ID_INDICATOR_NUM, u"NUM"},
    {ID_INDICATOR_SCRL, u"SCRL"},
    {ID_VIEW_STATUS_BAR, u"Show or hide the status bar\nToggle Status Bar"},
};

// Strictly ascending: the lookup is a binary search, and two texts under one id would hide one.
static_assert(std::adjacent_find(std::begin(kStrings), std::end(kStrings),
                                 [](const Entry& a, const Entry& b) { return a.id >= b.id; }) ==
              std::end(kStrings));

} // namespace

QString LoadResString(int id)
{
    // Finds the first row whose id is not below the wanted one: asking for 130 stops at
    // IDS_WINDOWS_MANAGER (132), since no row holds 129 to 131.
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, int wanted) { return e.id < wanted; });
    // Both misses end here: an id above the last row's runs past the end, and one between rows,
    // like 130, lands on a larger id.
    if (it == std::end(kStrings) || it->id != id)
        return {};
    // Reads the literal up to its terminating zero.
    return QString::fromUtf16(it->text);
}
