#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QTemporaryDir;

// What every run of the extractor (yt-dlp) and its merger (ffmpeg) needs: the program itself,
// and the browser's cookies in a file only this user can read.
namespace ExtractorProgram {

// The program: name looked up on the PATH, or a path taken as it is; empty when there is no
// executable regular file.
QString Find(const QString& name);

// Writes cookies, lines of a Netscape cookie file, to a file in folder (mode 0600), and returns
// its path; empty, with why set, when it cannot be written. The file goes with the folder.
QString WriteCookies(const QTemporaryDir& folder, const QList<QByteArray>& cookies, QString* why);

} // namespace ExtractorProgram
