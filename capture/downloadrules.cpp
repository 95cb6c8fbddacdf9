/*
 * Derives the "Save Video As" file types, the proposed file name and the page copy, with no
 * widgets involved. kFilterList splits on "|" into alternating description and pattern pieces.
 * TypeDescriptions takes the descriptions, and TypeAt reads one description together with the
 * pattern after it, with the first type replaced by the source's container when there is one.
 * ProposedName calls both to learn the longest extension it must leave room for.
 */
#include "capture/downloadrules.h"

#include "capture/mediacontainers.h"
#include "engine/targetfiles.h"

#include <QStandardPaths>

#include <algorithm>

namespace DownloadRules {

namespace {

// The words that pick a conversion format from a type's description, first hit winning.
constexpr struct {
    QStringView word;
    OutputFormat format;
} kFormatWords[] = {
    {u"iPod", OutputFormat::IPod},
    {u"iPhone", OutputFormat::IPhone},
    {u"PSP", OutputFormat::Psp},
    {u"Cell", OutputFormat::CellPhone},
    {u"Windows Media", OutputFormat::WindowsMedia},
    {u"Xvid", OutputFormat::Xvid},
    {u"MP3", OutputFormat::Mp3},
};

QStringList FilterPieces()
{
    // The trailing "|" leaves an empty last piece, so the eight types give 17 pieces and the empty
    // one is never read as a description.
    return QString::fromUtf16(kFilterList).split(u'|');
}

qsizetype Utf8Length(char32_t c)
{
    // The bytes UTF-8 needs for c: U+00E9 takes 2, a character above U+FFFF takes 4, and a lone
    // surrogate takes 3.
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

QStringList TypeDescriptions(const QString& container)
{
    const QStringList pieces = FilterPieces();
    QStringList descriptions;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        descriptions << pieces[i];
    if (!container.isEmpty())
        descriptions[0] = MediaContainers::Description(container);
    return descriptions;
}

FileType TypeAt(qsizetype index, const QString& container)
{
    const QStringList pieces = FilterPieces();
    FileType type;
    // The first type, and a choice the dialog does not list, keep the source as it is.
    if (index <= 0 || 2 * index + 1 >= pieces.size()) {
        if (container.isEmpty()) {
            type.description = pieces[0];
            type.extension = kFlashVideoExtension.toString();
        } else {
            type.description = MediaContainers::Description(container);
            type.extension = u'.' + container;
        }
        type.format = OutputFormat::Flv;
        return type;
    }
    const QString& pattern = pieces[2 * index + 1];
    // The pattern "*.mp4" gives ".mp4", dot included.
    type.extension = pattern.mid(pattern.lastIndexOf(u'.'));
    type.description = pieces[2 * index];
    type.format = FormatOfDescription(type.description);
    return type;
}

OutputFormat FormatOfDescription(const QString& description)
{
    for (const auto& entry : kFormatWords) {
        if (description.contains(entry.word, Qt::CaseSensitive))
            return entry.format;
    }
    return OutputFormat::Xvid;
}

QString ProposedName(const QString& title, const QString& container)
{
    qsizetype longest = 0;
    // Index 0 counts the container's own extension as well, so a long container name shortens the
    // room.
    for (qsizetype i = 0; i < TypeDescriptions(container).size(); ++i)
        longest = std::max(longest, TypeAt(i, container).extension.toUtf8().size());
    // The bytes left for the title once the longest appended extension and the intermediate file's
    // extension are reserved.
    const qsizetype room = TargetFiles::kMaxNameBytes - longest -
                           TargetFiles::IntermediateExtension(container).toUtf8().size();

    // A title laid out over several lines, or with other control characters, would carry them
    // into the name; a leading dot would hide the file.
    QString name = title;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    qsizetype first = 0;
    // "..  Clip" loses its leading dots and spaces and becomes "Clip".
    while (first < name.size() && (name[first] == u'.' || name[first].isSpace()))
        ++first;
    name.remove(0, first);

    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const bool pair =
            name[end].isHighSurrogate() && end + 1 < name.size() && name[end + 1].isLowSurrogate();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(name[end], name[end + 1]) : char32_t(name[end].unicode());
        // A lone surrogate turns into the three bytes of U+FFFD in the name.
        bytes += Utf8Length(c);
        // Stops before the character that would overflow, so a surrogate pair is kept whole or
        // dropped whole.
        if (bytes > room)
            break;
        end += pair ? 2 : 1;
    }
    return name.left(end);
}

QByteArray PageCopyBytes(const QString& page)
{
    QByteArray bytes;
    bytes.reserve(page.size() + page.size() / 32);
    for (const QChar c : page) {
        if (c.unicode() > 0xFF)
            break;
        // A line feed becomes CR LF, so each one adds a byte; that is why the reserve adds a
        // thirty-second of the size.
        if (c == u'\n')
            bytes.append('\r');
        bytes.append(char(c.unicode()));
    }
    return bytes;
}

QString PageCopyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/youtube.html");
}

} // namespace DownloadRules
