/*
 * Each method hands the download's target path and format, and for files its container, to
 * TargetFiles.
 */
#include "engine/downloadparams.h"

#include "engine/targetfiles.h"

bool CDownloadParams::Converts() const
{
    return TargetFiles::Converts(format);
}

QString CDownloadParams::TransferPath() const
{
    return TargetFiles::TransferPath(path, format, container);
}

QStringList CDownloadParams::Written() const
{
    return TargetFiles::Written(path, format, container);
}
