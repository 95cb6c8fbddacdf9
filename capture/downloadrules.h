#pragma once

#include "engine/outputformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the Download Video command decides without asking anyone: the file types of
// "Save Video As", the name it proposes and the copy of the page. No widgets, so that each
// rule can be checked alone.
namespace DownloadRules {

// The dialog's file types for the video site's Flash Video: description and pattern, "|"
// after each.
inline constexpr char16_t kFilterList[] =
    u"Flash Video (*.flv)|*.flv|iPod Video (*.mov)|*.mov|iPhone Video (*.mp4)|*.mp4|"
    u"PSP H.264 (*.mp4)|*.mp4|Cell Phone (*.3gp)|*.3gp|Windows Media Video (*.wmv)|*.wmv|"
    u"Xvid MPEG-4 (*.avi)|*.avi|MP3 (*.mp3)|*.mp3|";
// The extension of the Flash Video type, the type that keeps the video site's download as it
// is.
inline constexpr QStringView kFlashVideoExtension = u".flv";

// One of the dialog's file types.
struct FileType {
    QString description;
    QString extension; // appended to the name the user typed, dot included
    OutputFormat format = OutputFormat::Flv;
};

// The descriptions of the file types for a source in container (an extension without its
// dot; empty for the video site's Flash Video), in the dialog's order: first the type that
// keeps the source as it is ("Flash Video (*.flv)", "MPEG-4 Video (*.mp4)"...), then the
// seven conversions.
QStringList TypeDescriptions(const QString& container = {});
// The type at index in TypeDescriptions(container). An index that names no type (-1 for a
// choice the dialog does not list) gives the first type's extension, as it always has.
FileType TypeAt(qsizetype index, const QString& container = {});
// The format a conversion type selects, from the words in its description; the first word of
// the program's list that is found wins, and none gives Xvid.
OutputFormat FormatOfDescription(const QString& description);

// The proposed file name: title, cut at a character so that it still fits in one name with
// the longest extension the program appends for a source in container (a conversion's
// intermediate file's included).
QString ProposedName(const QString& title, const QString& container = {});

// The page as the copy holds it: one byte per character up to U+00FF, a line feed as CR LF,
// ending before the first character above U+00FF.
QByteArray PageCopyBytes(const QString& page);
// Where the copy of the last page read goes: youtube.html in the user's cache folder.
QString PageCopyPath();

} // namespace DownloadRules
