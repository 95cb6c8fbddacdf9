#include "engine/targetfiles.h"

namespace TargetFiles {

QString TransferPath(const QString& target, OutputFormat format)
{
    return Converts(format) ? target + kIntermediateExtension.toString() : target;
}

QStringList Written(const QString& target, OutputFormat format)
{
    if (!Converts(format))
        return {target};
    return {target, TransferPath(target, format)};
}

} // namespace TargetFiles
