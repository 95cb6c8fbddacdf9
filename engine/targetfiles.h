#pragma once

#include "engine/outputformat.h"

#include <QString>
#include <QStringList>

// The files one download writes for a target the user chose, shared by the command that checks
// them before it starts a job and by the job that writes them.
namespace TargetFiles {

// The longest name one file system entry may have, in bytes of UTF-8.
constexpr qsizetype kMaxNameBytes = 255;
// What a conversion's download of the video site's Flash Video appends to the target's name.
constexpr QStringView kIntermediateExtension = u".flv";

// What a conversion's download appends to the target's name for a source in container (an
// extension without its dot): that extension, or ".flv" when container is empty.
QString IntermediateExtension(const QString& container);
// Whether text may name a container: one to five of a-z and 0-9, so that a name it extends
// stays in its folder and keeps room for the rest of the name.
bool IsContainerName(QStringView text);

// Whether the format runs the converter: every format but the Flash Video kept as it is.
constexpr bool Converts(OutputFormat format)
{
    return format != OutputFormat::Flv;
}

// The file the transfer writes: the target itself, or, before a conversion, the target with
// the source's extension appended (clip.mov gives clip.mov.flv, or clip.mov.webm for a WebM).
QString TransferPath(const QString& target, OutputFormat format, const QString& container = {});

// Every file the download writes: the target, and a conversion's intermediate file after it.
QStringList Written(const QString& target, OutputFormat format, const QString& container = {});

} // namespace TargetFiles
