/*
 * Maps between container names, MIME types and the extensions in addresses, using fixed tables.
 * kKnown gives each container a description, a display name and whether it holds sound alone.
 * kMimeTypes gives the types that name a container. Matching is exact and case-sensitive, so MIME
 * types are cut to their lower-cased essence and extensions are lower-cased before lookup.
 * IsStreamList checks against its own lists of playlist and manifest types and extensions.
 */
#include "capture/mediacontainers.h"

#include <QUrl>

namespace MediaContainers {

namespace {

struct Entry {
    QStringView container;
    QStringView description;
    QStringView name;
    bool audio;
};

// Known returns containers in this order, and a container is found at its first entry.
constexpr Entry kKnown[] = {
    {u"flv", u"Flash Video", u"FLV", false},    {u"mp4", u"MPEG-4 Video", u"MP4", false},
    {u"m4v", u"MPEG-4 Video", u"M4V", false},   {u"webm", u"WebM Video", u"WebM", false},
    {u"mkv", u"Matroska Video", u"MKV", false}, {u"mov", u"QuickTime Video", u"MOV", false},
    {u"ogv", u"Ogg Video", u"Ogg", false},      {u"3gp", u"3GPP Video", u"3GP", false},
    {u"avi", u"AVI Video", u"AVI", false},      {u"wmv", u"WMV Video", u"WMV", false},
    {u"ts", u"MPEG-TS Video", u"TS", false},    {u"m4a", u"MPEG-4 Audio", u"M4A", true},
    {u"mp3", u"MP3 Audio", u"MP3", true},       {u"weba", u"WebM Audio", u"WebM audio", true},
    {u"oga", u"Ogg Audio", u"Ogg audio", true}, {u"ogg", u"Ogg Audio", u"Ogg audio", true},
    {u"opus", u"Opus Audio", u"Opus", true},    {u"aac", u"AAC Audio", u"AAC", true},
    {u"wav", u"WAV Audio", u"WAV", true},       {u"flac", u"FLAC Audio", u"FLAC", true},
};

// Several types may name one container: both audio/mp4 and audio/x-m4a give m4a.
constexpr struct {
    QStringView mime;
    QStringView container;
} kMimeTypes[] = {
    {u"video/mp4", u"mp4"},      {u"video/x-m4v", u"m4v"},      {u"video/webm", u"webm"},
    {u"video/x-flv", u"flv"},    {u"video/x-matroska", u"mkv"}, {u"video/quicktime", u"mov"},
    {u"video/ogg", u"ogv"},      {u"video/3gpp", u"3gp"},       {u"video/x-msvideo", u"avi"},
    {u"video/x-ms-wmv", u"wmv"}, {u"video/mp2t", u"ts"},        {u"audio/mp4", u"m4a"},
    {u"audio/x-m4a", u"m4a"},    {u"audio/mpeg", u"mp3"},       {u"audio/mp3", u"mp3"},
    {u"audio/webm", u"weba"},    {u"audio/ogg", u"oga"},        {u"audio/opus", u"opus"},
    {u"audio/aac", u"aac"},      {u"audio/wav", u"wav"},        {u"audio/x-wav", u"wav"},
    {u"audio/flac", u"flac"},
};

constexpr QStringView kStreamTypes[] = {u"application/x-mpegurl", u"application/vnd.apple.mpegurl",
                                        u"audio/mpegurl", u"audio/x-mpegurl",
                                        u"application/dash+xml"};
constexpr QStringView kStreamExtensions[] = {u"m3u8", u"m3u", u"mpd"};

// The search is linear and exact: "MP4" is not found, only "mp4".
const Entry* Find(QStringView container)
{
    for (const Entry& known : kKnown) {
        if (known.container == container)
            return &known;
    }
    return nullptr;
}

// The MIME type without its parameters, in small letters.
QString Essence(QStringView mimeType)
{
    // Without a ';', indexOf gives -1 and left(-1) keeps the whole string; "Video/WebM;
    // codecs=vp8" gives "video/webm".
    return mimeType.left(mimeType.indexOf(u';')).trimmed().toString().toLower();
}

QString LastExtension(const QUrl& address)
{
    const QString path = address.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must follow the last slash, so a dot in a directory name does not count. "/a.b/clip"
    // gives nothing, "/v/clip.MP4" gives "mp4", and the query is never part of the path.
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

} // namespace

QString FromMimeType(QStringView mimeType)
{
    const QString essence = Essence(mimeType);
    for (const auto& entry : kMimeTypes) {
        if (entry.mime == essence)
            return entry.container.toString();
    }
    return {};
}

QString FromAddress(const QUrl& address)
{
    const QString extension = LastExtension(address);
    // An extension is returned only when kKnown has it, so an address ending in ".php" gives
    // nothing.
    return Find(extension) ? extension : QString();
}

bool IsAudioOnly(QStringView container)
{
    const Entry* known = Find(container);
    // A container not in kKnown counts as having a picture.
    return known && known->audio;
}

bool IsStreamList(QStringView mimeType, const QUrl& address)
{
    const QString essence = Essence(mimeType);
    const QString extension = LastExtension(address);
    // Either the type or the extension is enough: a page served as text/plain at ".../index.m3u8"
    // is still a stream list.
    for (const QStringView type : kStreamTypes) {
        if (type == essence)
            return true;
    }
    for (const QStringView stream : kStreamExtensions) {
        if (stream == extension)
            return true;
    }
    return false;
}

QString Description(const QString& container)
{
    const Entry* known = Find(container);
    // A container not in kKnown keeps its own name in the pattern: "xyz" gives "Video (*.xyz)".
    const QString words = known ? known->description.toString() : QStringLiteral("Video");
    return QStringLiteral("%1 (*.%2)").arg(words, container);
}

QStringList Known()
{
    QStringList containers;
    for (const Entry& known : kKnown)
        containers << known.container.toString();
    return containers;
}

bool IsMediaType(QStringView mimeType)
{
    const QString essence = Essence(mimeType);
    // Only the essence is checked, so any video or audio subtype counts, including ones that name
    // no known container.
    return essence.startsWith(u"video/") || essence.startsWith(u"audio/");
}

QString DisplayName(const QString& container)
{
    const Entry* known = Find(container);
    // A container not in kKnown is shown in capitals: "f4v" gives "F4V".
    return known ? known->name.toString() : container.toUpper();
}

} // namespace MediaContainers
