/*
 * Forwards the spec's path and format to TargetFiles, with no container.
 */
#include "engine/downloadspec.h"

#include "engine/targetfiles.h"

bool CDownloadSpec::Converts() const
{
    return TargetFiles::Converts(format);
}

QString CDownloadSpec::TransferPath() const
{
    return TargetFiles::TransferPath(path, format);
}
