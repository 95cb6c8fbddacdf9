#pragma once

#include "capture/videosource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The extractor (yt-dlp) asked what the page's address offers, for the sites it knows and the
// pages nothing else here can read. It is run with an argument list and no shell, its
// configuration ignored, with the tab's agent and the cookies the browser holds for the page's
// host in a private file removed when it ends; a time limit and the user's Cancel end it, and
// its output is read within a bound. Optional: without it this way finds nothing, and says so.
class CExtractorSource final : public CVideoSource {
public:
    // The cookie lines the browser holds for an address.
    using Cookies = std::function<QList<QByteArray>(const QString& url)>;
    // Shows that the page is being looked at, with a way to cancel, for as long as what it
    // returns is kept.
    using Busy = std::function<std::shared_ptr<void>(std::function<void()> cancel)>;

    static constexpr int kTimeLimitMs = 60000;

    CExtractorSource(Cookies cookies, Busy busy);

    // The extractor's name on the PATH, or its path; "yt-dlp" unless set.
    void SetExtractor(const QString& extractor) { m_extractor = extractor; }
    void SetTimeLimitMs(int ms) { m_timeLimitMs = ms; }

    std::optional<CFoundVideo> Find(CVideoPage& page, const QString& html) override;
    // What the extractor finds at url, a page or a stream's playlist, asked with agent; offers
    // on this machine or its networks only when the page asking is there too. Only the offers
    // and the title are filled in.
    std::optional<CFoundVideo> Ask(const QString& url, const QByteArray& agent, bool pageIsLocal);

    // Whether the last Find had no extractor to ask.
    bool Missing() const { return m_bMissing; }
    // Why the last Find found nothing, when the extractor could say: its error, the time limit,
    // an answer too large.
    QString Problem() const { return m_strProblem; }

    // The extractor's arguments for the page at url.
    static QStringList Arguments(const QString& url, const QByteArray& userAgent,
                                 const QString& cookieFile);

private:
    Cookies m_cookies;
    Busy m_busy;
    QString m_extractor = QStringLiteral("yt-dlp");
    int m_timeLimitMs = kTimeLimitMs;
    bool m_bMissing = false;
    QString m_strProblem;
};
