#pragma once

#include "engine/outputformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// What the Download Video command decides without asking anyone: the file types of
// "Save Video As", the name it proposes, the copy of the page, and which targets a listed job
// already writes. No widgets, so that each rule can be checked alone.
namespace DownloadRules {

// The dialog's file types: description and pattern, "|" after each.
inline constexpr char16_t kFilterList[] =
    u"Flash Video (*.flv)|*.flv|iPod Video (*.mov)|*.mov|iPhone Video (*.mp4)|*.mp4|"
    u"PSP H.264 (*.mp4)|*.mp4|Cell Phone (*.3gp)|*.3gp|Windows Media Video (*.wmv)|*.wmv|"
    u"Xvid MPEG-4 (*.avi)|*.avi|MP3 (*.mp3)|*.mp3|";
// The extension of the Flash Video type, the one type that keeps the download as it is.
inline constexpr QStringView kFlashVideoExtension = u".flv";

// One of the dialog's file types.
struct FileType {
    QString description;
    QString extension; // appended to the name the user typed, dot included
    OutputFormat format = OutputFormat::Flv;
};

// The descriptions of the file types, in the dialog's order.
QStringList TypeDescriptions();
// The type at index in TypeDescriptions(). An index that names no type (-1 for a choice the
// dialog does not list) gives the Flash Video extension, as it always has.
FileType TypeAt(qsizetype index);
// The format a conversion type selects, from the words in its description; the first word of
// the program's list that is found wins, and none gives Xvid.
OutputFormat FormatOfDescription(const QString& description);

// The proposed file name: title, cut at a character so that it still fits in one name with
// the longest extension the program appends (a conversion's intermediate ".flv" included).
QString ProposedName(const QString& title);

// The page as the copy holds it: one byte per character up to U+00FF, a line feed as CR LF,
// ending before the first character above U+00FF.
QByteArray PageCopyBytes(const QString& page);
// Where the copy of the last page read goes: youtube.html in the user's cache folder.
QString PageCopyPath();

// Whether a listed job writes a file that a download of format into target would write: a
// listed target, or the intermediate file beside a listed conversion's target. isListed
// tells whether a path is a listed target, as the Download List compares them.
bool IsTakenByAListedJob(const QString& target, OutputFormat format,
                         const std::function<bool(const QString&)>& isListed);

} // namespace DownloadRules
