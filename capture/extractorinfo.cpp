/*
 * Turns the extractor's JSON answer into a title and a list of media offers. Parse reads the top
 * object, or a playlist's first entry, and walks its formats in order. It keeps each format that
 * has an http or https address and a picture or sound. A format fetched over plain http or https
 * and carrying sound becomes a file offer at its own address. Any other becomes a stream offer at
 * the page's address, fetched through the extractor by its format id. The helpers keep what is
 * read within ranges, and the walk stops at kMaxFormats formats or kMaxOffers offers.
 */
#include "capture/extractorinfo.h"

#include "capture/mediacontainers.h"
#include "engine/targetfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace ExtractorInfo {

namespace {

// At most this many formats are looked at, however many the answer lists; kMaxOffers may end the
// walk sooner.
constexpr qsizetype kMaxFormats = 1000;
constexpr qsizetype kMaxTitle = 4096;
constexpr int kMaxPixels = 16384;

QString Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// A width or height counts only from 1 to kMaxPixels, cut to whole pixels, so 1920.5 gives 1920. A
// missing key, a string or a negative reads as 0, which is the offer's "not told".
int Pixels(const QJsonValue& value)
{
    const double number = value.toDouble();
    return number >= 1 && number <= kMaxPixels ? int(number) : 0;
}

// The exact size wins over the approximate one, and each must be at least 1 and below 1e15 bytes
// to count. A filesize of 0 with a filesize_approx of 5e6 gives 5000000; with neither, the result
// is -1.
qint64 Bytes(const QJsonObject& format)
{
    for (const char* key : {"filesize", "filesize_approx"}) {
        const double number = format.value(QLatin1String(key)).toDouble();
        if (number >= 1 && number < 1e15)
            return qint64(number);
    }
    return -1;
}

// A format's id as a selection may carry it: letters, digits and a few signs, nothing that
// the selection's own syntax gives a meaning (+ / [ ] , ...).
bool IsPlainId(const QString& id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    // Only ASCII letters and digits pass; a letter such as é compares above 'z' and is refused.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
}

bool IsWebAddress(const QString& text)
{
    // Strict parsing makes a malformed address invalid rather than repairing it, and a relative
    // address fails because it has no http or https scheme.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

CFoundVideo Parse(const QByteArray& json, const QString& pageUrl)
{
    CFoundVideo found;
    // An answer over kMaxBytes is not parsed at all. JSON that is not an object reads as an empty
    // object and so gives no offers.
    if (json.size() > kMaxBytes)
        return found;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QJsonObject info = document.object();
    // A page of several videos: the first one.
    if (info.value(QLatin1String("_type")).toString() == u"playlist")
        info = info.value(QLatin1String("entries")).toArray().first().toObject();
    found.title = Text(info, "title").left(kMaxTitle).trimmed();

    QJsonArray formats = info.value(QLatin1String("formats")).toArray();
    // One format only: the answer itself describes it.
    if (formats.isEmpty() && info.contains(QLatin1String("url")))
        formats.append(info);
    for (qsizetype i = 0; i < std::min(formats.size(), kMaxFormats); ++i) {
        if (found.offers.size() >= kMaxOffers)
            break;
        const QJsonObject format = formats.at(i).toObject();
        const QString url = Text(format, "url");
        if (!IsWebAddress(url))
            continue;
        const QString protocol = Text(format, "protocol");
        const bool noPicture = Text(format, "vcodec") == u"none";
        const bool noSound = Text(format, "acodec") == u"none";
        if (noPicture && noSound)
            continue; // a storyboard, pictures of the video
        const QString ext = Text(format, "ext").toLower();
        CMediaOffer offer;
        offer.container =
            TargetFiles::IsContainerName(ext) ? ext : MediaContainers::kFallback.toString();
        offer.width = Pixels(format.value(QLatin1String("width")));
        offer.height = Pixels(format.value(QLatin1String("height")));
        offer.size = Bytes(format);
        offer.audioOnly = noPicture;
        // Only a direct http or https file that has sound can be fetched by our own transfer;
        // anything else needs the extractor.
        const bool file = (protocol == u"http" || protocol == u"https") && !noSound;
        if (file) {
            offer.url = QUrl(url).toString(QUrl::FullyEncoded);
        } else {
            const QString id = Text(format, "format_id");
            // The id goes into the extractor's selection and the page's address is what the
            // extractor is given, so either failing drops the offer.
            if (!IsPlainId(id) || !IsWebAddress(pageUrl))
                continue;
            offer.url = pageUrl;
            offer.stream = QStringLiteral("Extractor");
            // A picture without its sound gets the best sound there is.
            offer.selection = noSound ? id + QStringLiteral("+ba/") + id : id;
            // Put together into a container that holds whatever it merges.
            if (noSound)
                offer.container = QStringLiteral("mkv");
            else if (!MediaContainers::Known().contains(offer.container))
                offer.container = MediaContainers::kFallback.toString();
        }
        // Sound alone keeps no picture size, so ranking and the dialog never treat it as a
        // picture.
        if (offer.audioOnly)
            offer.width = offer.height = 0;
        found.offers << offer;
    }
    return found;
}

} // namespace ExtractorInfo
