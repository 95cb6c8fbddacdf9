/*
 * Finds the media a page names itself and turns them into offers. Find reads the tab's address and
 * user agent first, runs Script in an isolated world, and parses the JSON text it returns.
 * FromFacts gathers candidates in two passes: first the element and og:video entries the script
 * collected, then the VideoObjects that JsonLdWalk finds in each JSON-LD text. It then filters the
 * candidates, removes repeated addresses, picks a container and a picture size for each, and
 * chooses a title.
 */
#include "capture/pagemediasource.h"

#include "capture/mediacontainers.h"
#include "capture/videopage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace {

// Gathers the facts in the page. Addresses of elements come resolved by the document (its
// <base> included); og:video's too. Bounded: so many media, so long an address, so much
// JSON-LD; a page cannot make the answer grow without end.
const char kScript[] = R"JS((function () {
  var MAX_MEDIA = 100, MAX_URL = 8192, MAX_LD = 262144, MAX_LD_SCRIPTS = 16,
      MAX_LD_TOTAL = 2097152, MAX_TITLE = 4096;
  function text(value, max) { return value ? String(value).slice(0, max) : ''; }
  var facts = { base: text(document.baseURI, MAX_URL), page: text(location.href, MAX_URL),
                title: text(document.title, MAX_TITLE), ogTitle: '', media: [], jsonLd: [] };
  function web(url) {
    return typeof url === 'string' && url.length <= MAX_URL && /^https?:/i.test(url);
  }
  function hintOf(element) {
    var names = ['label', 'title', 'res', 'data-res', 'size', 'data-size', 'data-quality',
                 'data-label', 'data-height', 'height', 'quality'];
    var parts = [];
    for (var i = 0; i < names.length; ++i) {
      var value = element.getAttribute(names[i]);
      if (value) parts.push(text(value, 64));
    }
    return parts.join(' ');
  }
  function add(from, url, type, hint, width, height) {
    if (facts.media.length >= MAX_MEDIA || !web(url)) return;
    facts.media.push({ from: from, url: url, type: text(type, 128), hint: hint,
                       width: width || 0, height: height || 0 });
  }
  function resolved(value) {
    try { return new URL(String(value).trim(), document.baseURI).href; } catch (e) { return ''; }
  }
  var players = document.querySelectorAll('video, audio');
  for (var i = 0; i < players.length; ++i) {
    var player = players[i], from = player.localName, current = player.currentSrc;
    var width = player.videoWidth || 0, height = player.videoHeight || 0;
    // An empty src reflects the document's own address.
    if ((player.getAttribute('src') || '').trim())
      add(from, player.src, player.getAttribute('type'), hintOf(player),
          player.src === current ? width : 0, player.src === current ? height : 0);
    for (var j = 0; j < player.children.length; ++j) {
      var source = player.children[j];
      if (source.localName !== 'source' || !(source.getAttribute('src') || '').trim()) continue;
      add(from, source.src, source.getAttribute('type'), hintOf(source),
          source.src === current ? width : 0, source.src === current ? height : 0);
    }
  }
  function meta(name) {
    return document.querySelectorAll('meta[property="' + name + '"], meta[name="' + name + '"]');
  }
  var ogType = meta('og:video:type'), ogWidth = meta('og:video:width'),
      ogHeight = meta('og:video:height');
  var ogHint = (ogWidth.length && ogHeight.length)
      ? text(ogWidth[0].getAttribute('content'), 16) + 'x' +
        text(ogHeight[0].getAttribute('content'), 16) : '';
  ['og:video:secure_url', 'og:video', 'og:video:url'].forEach(function (name) {
    var found = meta(name);
    for (var k = 0; k < found.length; ++k)
      add('og', resolved(found[k].getAttribute('content') || ''),
          ogType.length ? ogType[0].getAttribute('content') : '', ogHint, 0, 0);
  });
  var ogTitle = meta('og:title');
  if (ogTitle.length) facts.ogTitle = text(ogTitle[0].getAttribute('content'), MAX_TITLE);
  var scripts = document.querySelectorAll('script[type]'), budget = MAX_LD_TOTAL;
  for (var s = 0; s < scripts.length && facts.jsonLd.length < MAX_LD_SCRIPTS; ++s) {
    var type = String(scripts[s].getAttribute('type')).trim().toLowerCase();
    var body = scripts[s].textContent;
    if (type === 'application/ld+json' && body.length <= MAX_LD && body.length <= budget) {
      facts.jsonLd.push(body);
      budget -= body.length;
    }
  }
  return JSON.stringify(facts);
})())JS";

// How deep, and how much, of each JSON-LD document is looked through, and how many media a
// page may offer in all.
constexpr int kMaxJsonDepth = 32;
constexpr int kMaxJsonNodes = 20000;
constexpr qsizetype kMaxOffers = 100;
// Largest width or height believed; Pixels turns a bigger value into 0 (unknown), and ReadHint
// leaves its outputs untouched.
constexpr int kMaxPixels = 16384;

// One address with what is known of it before filtering; 0 in width or height means unknown, and
// size stays -1 unless a JSON-LD contentSize gave a whole positive number.
struct Candidate {
    QString from; // "video", "audio", "og", "jsonld"
    QString url;
    QString type;
    QString hint;
    int width = 0;
    int height = 0;
    qint64 size = -1;
};

// A non-empty host is required as well, so an http or https address that parses without a host is
// refused.
bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Accepts a JSON number, a numeric string or an object carrying "value". Fractions are truncated:
// "720" and 720.6 both give 720, while 0.5 or 20000 give 0.
int Pixels(const QJsonValue& value)
{
    double number = 0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().trimmed().toDouble();
    else if (value.isObject()) // a QuantitativeValue
        return Pixels(value.toObject().value(QLatin1String("value")));
    return number >= 1 && number <= kMaxPixels ? int(number) : 0;
}

// Reads a picture size from words like "1280x720", "720p" or "360".
void ReadHint(const QString& hint, int& width, int& height)
{
    // Tried in order, and the first that matches decides: a "1280x720" pair sets both values. If
    // either part exceeds kMaxPixels nothing is set and the other patterns are not tried.
    static const QRegularExpression both(QStringLiteral("(\\d{2,5})\\s*[x\u00d7]\\s*(\\d{2,5})"));
    static const QRegularExpression lines(QStringLiteral("\\b(\\d{3,4})\\s*[pP]\\b"));
    static const QRegularExpression alone(QStringLiteral("^\\s*(\\d{3,4})\\s*$"));
    QRegularExpressionMatch match = both.match(hint);
    if (match.hasMatch()) {
        const int w = match.captured(1).toInt();
        const int h = match.captured(2).toInt();
        if (w <= kMaxPixels && h <= kMaxPixels) {
            width = w;
            height = h;
        }
        return;
    }
    // "720p" sets only the height. Failing that, each space-separated word is tried alone, because
    // the script joins several attribute values into one hint: "HD 360" gives height 360.
    match = lines.match(hint);
    if (!match.hasMatch()) {
        for (const QString& word : hint.split(u' ', Qt::SkipEmptyParts)) {
            match = alone.match(word);
            if (match.hasMatch())
                break;
        }
    }
    if (match.hasMatch())
        height = match.captured(1).toInt();
}

// The type may be a single string or an array in which any entry qualifies; the full-address form
// matches both http and https schema.org spellings.
bool IsVideoObject(const QJsonValue& type)
{
    const auto named = [](const QJsonValue& value) {
        const QString name = value.toString();
        return name == u"VideoObject" || name == u"schema:VideoObject" ||
               name.endsWith(u"schema.org/VideoObject");
    };
    if (type.isArray()) {
        const QJsonArray types = type.toArray();
        return std::any_of(types.begin(), types.end(), named);
    }
    return named(type);
}

// Walks a JSON-LD document for VideoObjects, wherever they stand: at the top, in a list, in an
// @graph, or as a property of another object.
class JsonLdWalk {
public:
    // Offers accumulate across every document walked, so kMaxOffers caps them over the whole page;
    // name keeps the first non-empty VideoObject name.
    QList<Candidate> found;
    QString name;

    // Walks one document, with a budget of its own.
    void Walk(const QJsonValue& document)
    {
        // Only the node count is reset per document; found and name carry over.
        m_nodes = 0;
        Visit(document, 0);
    }

private:
    void Visit(const QJsonValue& value, int depth)
    {
        // The node counter advances only once the depth test passes, and items of arrays count as
        // nodes even when they are not objects.
        if (depth > kMaxJsonDepth || ++m_nodes > kMaxJsonNodes || found.size() >= kMaxOffers)
            return;
        if (value.isArray()) {
            for (const QJsonValue& item : value.toArray())
                Visit(item, depth + 1);
            return;
        }
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        if (IsVideoObject(object.value(QLatin1String("@type"))))
            Take(object);
        // A VideoObject's own members are walked too, so a VideoObject nested inside another is
        // taken as well.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it->isObject() || it->isArray())
                Visit(*it, depth + 1);
        }
    }

    void Take(const QJsonObject& video)
    {
        if (name.isEmpty())
            name = video.value(QLatin1String("name")).toString().trimmed();
        Candidate base;
        base.from = QStringLiteral("jsonld");
        base.type = video.value(QLatin1String("encodingFormat")).toString();
        base.width = Pixels(video.value(QLatin1String("width")));
        base.height = Pixels(video.value(QLatin1String("height")));
        bool whole = false;
        // Only a string of digits counts: "1048576" gives 1048576, while "10 MB", or a JSON number
        // (which toString turns into an empty string), leaves size at -1.
        const qint64 size =
            video.value(QLatin1String("contentSize")).toString().trimmed().toLongLong(&whole);
        if (whole && size > 0)
            base.size = size;
        const QJsonValue content = video.value(QLatin1String("contentUrl"));
        // A lone value is wrapped so one loop serves both forms; a missing contentUrl becomes an
        // undefined entry that the isString test skips.
        const QJsonArray urls = content.isArray() ? content.toArray() : QJsonArray{content};
        for (const QJsonValue& url : urls) {
            // Each string address becomes its own candidate, sharing the type, size and dimensions
            // read above.
            if (!url.isString() || found.size() >= kMaxOffers)
                continue;
            Candidate candidate = base;
            candidate.url = url.toString().trimmed();
            found << candidate;
        }
    }

    int m_nodes = 0;
};

} // namespace

bool CPageMediaSource::IsLocalHost(const QString& host)
{
    const QString name = host.toLower();
    if (name == u"localhost" || name.endsWith(u".localhost") || name.endsWith(u".local"))
        return true;
    // QUrl gives IPv6 hosts without brackets; fc and fd open unique-local addresses and fe80
    // link-local ones.
    if (name.contains(u':')) // IPv6
        return name == u"::1" || name.startsWith(u"fc") || name.startsWith(u"fd") ||
               name.startsWith(u"fe80:");
    const QStringList parts = name.split(u'.');
    bool numbers = parts.size() == 4;
    int octet[4] = {};
    for (int i = 0; numbers && i < 4; ++i) {
        octet[i] = parts[i].toInt(&numbers);
        numbers = numbers && octet[i] >= 0 && octet[i] <= 255;
    }
    if (!numbers)
        return false;
    return octet[0] == 127 || octet[0] == 10 || octet[0] == 0 ||
           (octet[0] == 172 && octet[1] >= 16 && octet[1] <= 31) ||
           (octet[0] == 192 && octet[1] == 168) || (octet[0] == 169 && octet[1] == 254);
}

const QString& CPageMediaSource::Script()
{
    static const QString script = QString::fromUtf8(kScript);
    return script;
}

std::optional<CFoundVideo> CPageMediaSource::Find(CVideoPage& page, const QString&)
{
    // Read before RunIsolatedScript, which runs the event loop and may outlive the page.
    const QUrl address = page.Address();
    const QByteArray agent = page.UserAgent();
    const QVariant answer = page.RunIsolatedScript(Script());
    // The page may be gone now: only what was read before is used below.
    if (answer.typeId() != QMetaType::QString || answer.toString().size() > kMaxFactsBytes)
        return std::nullopt;
    // Text that does not parse yields an empty object, so FromFacts finds no offers and nothing is
    // returned.
    const QJsonDocument document = QJsonDocument::fromJson(answer.toString().toUtf8());
    CFoundVideo found = FromFacts(document.object());
    if (found.offers.isEmpty())
        return std::nullopt;
    // The page address is the one read from the tab, not the script's "page" fact.
    found.page = address;
    found.userAgent = agent;
    // Makes the download fetch the browser's cookies for the offer's address when it starts.
    found.sendsTabCookies = true;
    return found;
}

CFoundVideo CPageMediaSource::FromFacts(const QJsonObject& facts)
{
    const QUrl base(facts.value(QLatin1String("base")).toString());
    // The fragment is dropped here and from each candidate, so a media address that is the page
    // plus "#x" still matches the page and is refused.
    const QUrl page =
        QUrl(facts.value(QLatin1String("page")).toString()).adjusted(QUrl::RemoveFragment);
    // A page on the web does not get this machine, or its network, to fetch for it.
    const bool pageIsLocal = IsLocalHost(page.host());
    QList<Candidate> candidates;
    for (const QJsonValue& value : facts.value(QLatin1String("media")).toArray()) {
        const QJsonObject media = value.toObject();
        Candidate candidate;
        candidate.from = media.value(QLatin1String("from")).toString();
        candidate.url = media.value(QLatin1String("url")).toString();
        candidate.type = media.value(QLatin1String("type")).toString();
        candidate.hint = media.value(QLatin1String("hint")).toString();
        candidate.width = Pixels(media.value(QLatin1String("width")));
        candidate.height = Pixels(media.value(QLatin1String("height")));
        candidates << candidate;
    }
    // One walker serves every JSON-LD text, so its offer cap and its name span all of them; a text
    // that does not parse is skipped.
    JsonLdWalk walk;
    for (const QJsonValue& text : facts.value(QLatin1String("jsonLd")).toArray()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            walk.Walk(document.isArray() ? QJsonValue(document.array())
                                         : QJsonValue(document.object()));
    }
    // JSON-LD candidates come after the element and og ones, so when an address repeats, the
    // earlier candidate's type and hint are kept.
    candidates << walk.found;

    CFoundVideo found;
    QSet<QString> seen;
    for (const Candidate& candidate : std::as_const(candidates)) {
        // The script resolved the addresses it read from elements; JSON-LD's are resolved here.
        if (candidate.url.trimmed().isEmpty())
            continue;
        QUrl url(candidate.url.trimmed());
        // A relative address stays relative when the base is invalid, and IsWebAddress then
        // refuses it.
        if (url.isRelative() && base.isValid())
            url = base.resolved(url);
        url = url.adjusted(QUrl::RemoveFragment);
        // Refused: anything not http or https with a host, stream playlists, the page itself, and
        // local hosts when the page is not local itself.
        if (!IsWebAddress(url) || MediaContainers::IsStreamList(candidate.type, url) ||
            url == page || (!pageIsLocal && IsLocalHost(url.host())))
            continue;
        // A type that names something else than media (a web page, a player) is not the file.
        if (!candidate.type.trimmed().isEmpty() && !MediaContainers::IsMediaType(candidate.type))
            continue;
        // Checked after the filters, so refused candidates do not use up any of the 100 places.
        if (found.offers.size() >= kMaxOffers)
            break;
        // The encoded form serves both as the key for repeats and as the offer's address.
        const QString key = url.toString(QUrl::FullyEncoded);
        if (seen.contains(key))
            continue;
        seen.insert(key);

        CMediaOffer offer;
        offer.url = key;
        // Chosen in order: from the MIME type, then from the address, then m4a for an audio
        // element, then kFallback.
        offer.container = MediaContainers::FromMimeType(candidate.type);
        if (offer.container.isEmpty())
            offer.container = MediaContainers::FromAddress(url);
        const bool audioElement = candidate.from == u"audio";
        if (offer.container.isEmpty())
            offer.container =
                audioElement ? QStringLiteral("m4a") : MediaContainers::kFallback.toString();
        offer.audioOnly = audioElement || MediaContainers::IsAudioOnly(offer.container) ||
                          candidate.type.trimmed().startsWith(u"audio/", Qt::CaseInsensitive);
        offer.width = candidate.width;
        offer.height = candidate.height;
        // The hint is read only when the element gave no height; ReadHint may set the width too.
        if (offer.height == 0 && !offer.audioOnly)
            ReadHint(candidate.hint, offer.width, offer.height);
        // Audio offers carry no picture size, even one an element reported.
        if (offer.audioOnly)
            offer.width = offer.height = 0;
        offer.size = candidate.size;
        found.offers << offer;
    }

    // Returns the first title that is not blank after trimming: a title of "  " with og:title
    // "Clip" gives "Clip".
    const auto firstOf = [](std::initializer_list<QString> titles) {
        for (const QString& title : titles) {
            if (!title.trimmed().isEmpty())
                return title.trimmed();
        }
        return QString();
    };
    found.title = firstOf({facts.value(QLatin1String("title")).toString(),
                           facts.value(QLatin1String("ogTitle")).toString(), walk.name});
    return found;
}
