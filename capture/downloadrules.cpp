#include "capture/downloadrules.h"

#include "engine/targetfiles.h"
#include "res/asciicase.h"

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
    return QString::fromUtf16(kFilterList).split(u'|');
}

bool EndsWithIgnoringAsciiCase(QStringView text, QStringView suffix)
{
    return text.size() >= suffix.size() &&
           EqualsIgnoringAsciiCase(text.right(suffix.size()), suffix);
}

qsizetype Utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

QStringList TypeDescriptions()
{
    const QStringList pieces = FilterPieces();
    QStringList descriptions;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        descriptions << pieces[i];
    return descriptions;
}

FileType TypeAt(qsizetype index)
{
    const QStringList pieces = FilterPieces();
    const qsizetype patternAt = 2 * index + 1;
    const qsizetype descriptionAt = 2 * index;
    const QString pattern =
        patternAt >= 0 && patternAt < pieces.size() ? pieces[patternAt] : QString();
    const qsizetype dot = pattern.lastIndexOf(u'.');

    FileType type;
    type.extension = dot >= 0 ? pattern.mid(dot) : kFlashVideoExtension.toString();
    type.description = descriptionAt >= 0 && descriptionAt < pieces.size()
                           ? pieces[descriptionAt]
                           : QStringLiteral("Flash Video (*.flv)|*.flv|");
    // The description names the format of a conversion only; Flash Video converts nothing.
    type.format = EqualsIgnoringAsciiCase(type.extension, kFlashVideoExtension)
                      ? OutputFormat::Flv
                      : FormatOfDescription(type.description);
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

QString ProposedName(const QString& title)
{
    // Worked out once: the longest type's extension, plus the intermediate file's.
    static const qsizetype room = [] {
        qsizetype longest = 0;
        for (qsizetype i = 0; i < TypeDescriptions().size(); ++i)
            longest = std::max(longest, TypeAt(i).extension.toUtf8().size());
        return TargetFiles::kMaxNameBytes - longest -
               TargetFiles::kIntermediateExtension.toUtf8().size();
    }();

    // A title laid out over several lines, or with other control characters, would carry them
    // into the name; a leading dot would hide the file.
    QString name = title;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    qsizetype first = 0;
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

bool IsTakenByAListedJob(const QString& target, OutputFormat format,
                         const std::function<bool(const QString&)>& isListed)
{
    // A listed conversion also writes the intermediate file beside its target. Targets of the
    // Flash Video type end in ".flv" and those of conversions never do, so a listed target
    // that a file is the intermediate of is a conversion's unless it ends in ".flv".
    const auto isListedIntermediate = [&isListed](const QString& file) {
        if (!EndsWithIgnoringAsciiCase(file, TargetFiles::kIntermediateExtension))
            return false;
        const QString listed = file.chopped(TargetFiles::kIntermediateExtension.size());
        return !EndsWithIgnoringAsciiCase(listed, kFlashVideoExtension) && isListed(listed);
    };
    const QStringList written = TargetFiles::Written(target, format);
    return std::any_of(written.begin(), written.end(), [&](const QString& file) {
        return isListed(file) || isListedIntermediate(file);
    });
}

} // namespace DownloadRules
