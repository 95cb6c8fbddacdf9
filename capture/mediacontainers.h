#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QUrl;

// The containers media come in, named by their usual extension without the dot: how a page's
// type or address names one, and how "Save Video As" describes keeping it as it is.
namespace MediaContainers {

// The video site's own, and what an address or type that tells nothing is taken for.
inline constexpr QStringView kFlashVideo = u"flv";
inline constexpr QStringView kFallback = u"mp4";

// The container a MIME type names ("video/webm; codecs=vp8" gives "webm"); empty for one it
// does not know.
QString FromMimeType(QStringView mimeType);
// The container the address's last path segment ends in, when it is one this knows; else
// empty.
QString FromAddress(const QUrl& address);
// Whether the container holds sound alone.
bool IsAudioOnly(QStringView container);
// Whether the type or the address names a stream's playlist or manifest (HLS, DASH) rather
// than a file of media: a transfer of it would save the list, not the video.
bool IsStreamList(QStringView mimeType, const QUrl& address);

// The file type that keeps a download in container as it is, as "Save Video As" lists it:
// "Flash Video (*.flv)", "MPEG-4 Video (*.mp4)", "WebM Video (*.webm)"...; a container this
// does not know is described as "Video (*.ext)". None reads as a conversion's description: the
// dialog tells the types apart by it.
QString Description(const QString& container);
// The container's name for people ("MP4", "WebM").
QString DisplayName(const QString& container);
// Every container this knows by name.
QStringList Known();
// Whether a MIME type names media at all (video/..., audio/...); one that names something else
// (a web page, a player) is not the file itself.
bool IsMediaType(QStringView mimeType);

} // namespace MediaContainers
