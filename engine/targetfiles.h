#pragma once

#include "engine/outputformat.h"

#include <QString>
#include <QStringList>

// The files one download writes for a target the user chose, shared by the command that checks
// them before it starts a job and by the job that writes them.
namespace TargetFiles {

// The longest name one file system entry may have, in bytes of UTF-8.
constexpr qsizetype kMaxNameBytes = 255;
// What a conversion's download appends to the target's name.
constexpr QStringView kIntermediateExtension = u".flv";

// Whether the format runs the converter: every format but the Flash Video kept as it is.
constexpr bool Converts(OutputFormat format)
{
    return format != OutputFormat::Flv;
}

// The file the transfer writes: the target itself, or, before a conversion, the target with
// ".flv" appended (clip.mov gives clip.mov.flv).
QString TransferPath(const QString& target, OutputFormat format);

// Every file the download writes: the target, and a conversion's intermediate file after it.
QStringList Written(const QString& target, OutputFormat format);

} // namespace TargetFiles
