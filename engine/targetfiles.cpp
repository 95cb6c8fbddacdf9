/*
 * Derives the names of the files a download writes from the target, the output format and the
 * source's container.
 */
#include "engine/targetfiles.h"

#include <algorithm>

namespace TargetFiles {

QString IntermediateExtension(const QString& container)
{
    return container.isEmpty() ? kIntermediateExtension.toString() : u'.' + container;
}

bool IsContainerName(QStringView text)
{
    // Uppercase, dots and slashes fail, so "MP4" and "../x" are refused.
    if (text.isEmpty() || text.size() > 5)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
}

QString TransferPath(const QString& target, OutputFormat format, const QString& container)
{
    return Converts(format) ? target + IntermediateExtension(container) : target;
}

QStringList Written(const QString& target, OutputFormat format, const QString& container)
{
    if (!Converts(format))
        return {target};
    // The target comes first: clip.mov with container webm gives clip.mov, then clip.mov.webm.
    return {target, TransferPath(target, format, container)};
}

} // namespace TargetFiles
