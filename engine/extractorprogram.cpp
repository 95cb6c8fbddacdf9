/*
 * Finds the extractor's or merger's program and writes cookies into a private file for it.
 */
#include "engine/extractorprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace ExtractorProgram {

QString Find(const QString& name)
{
    // A name with no slash is looked up on the PATH; one with a slash is a path and must be an
    // executable regular file.
    if (!name.contains(u'/'))
        return QStandardPaths::findExecutable(name);
    const QFileInfo program(name);
    return program.isFile() && program.isExecutable() ? name : QString();
}

QString WriteCookies(const QTemporaryDir& folder, const QList<QByteArray>& cookies, QString* why)
{
    if (!folder.isValid()) {
        *why = QStringLiteral("%1: %2").arg(folder.path(), folder.errorString());
        return {};
    }
    const QString path = folder.filePath(QStringLiteral("cookies.txt"));
    QFile file(path);
    // Permissions are narrowed before any cookie is written; once a step fails, written stays
    // false and later writes are skipped.
    bool written = file.open(QIODevice::WriteOnly) &&
                   file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                   file.write("# Netscape HTTP Cookie File\n") >= 0;
    for (const QByteArray& line : cookies)
        written = written && file.write(line + '\n') >= 0;
    written = written && file.flush();
    if (!written) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    return path;
}

} // namespace ExtractorProgram
