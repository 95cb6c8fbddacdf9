/*
 * Runs the extractor as a child process on an address and turns its answer into found media. Find
 * accepts only http and https pages, hands the address without its fragment to Ask, and fills in
 * the page, agent and cookie flag on what comes back. Ask finds the program, writes the site's
 * cookies to a temporary file and starts the program with the list Arguments builds. It then waits
 * in a local event loop until the program exits or is killed by the time limit, by too much
 * output, or by the Busy cancel. Missing and Problem are reset on every call, for the caller to
 * read afterwards.
 */
#include "capture/extractorsource.h"

#include "capture/extractorinfo.h"
#include "capture/pagemediasource.h"
#include "capture/videopage.h"
#include "engine/extractorprogram.h"

#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What is kept of the extractor's complaints, for the reason it failed.
constexpr qsizetype kMaxErrorBytes = 64 * 1024;

} // namespace

CExtractorSource::CExtractorSource(Cookies cookies, Busy busy)
    : m_cookies(std::move(cookies)), m_busy(std::move(busy))
{
}

QStringList CExtractorSource::Arguments(const QString& url, const QByteArray& userAgent,
                                        const QString& cookieFile)
{
    // --ignore-config keeps the user's own extractor settings from changing the output read here;
    // -J prints one JSON document for the whole page.
    QStringList arguments{QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
                          QStringLiteral("--no-cache-dir"),  QStringLiteral("--no-warnings"),
                          QStringLiteral("--no-colors"),     QStringLiteral("-J")};
    if (!userAgent.isEmpty())
        arguments << QStringLiteral("--user-agent") << QString::fromLatin1(userAgent);
    if (!cookieFile.isEmpty())
        arguments << QStringLiteral("--cookies") << cookieFile;
    // Nothing after this is taken for an option, whatever the address looks like.
    arguments << QStringLiteral("--") << url;
    return arguments;
}

std::optional<CFoundVideo> CExtractorSource::Find(CVideoPage& page, const QString&)
{
    // The fragment is never sent to a server, so it is removed before the address is asked for and
    // kept as the page.
    const QUrl address = page.Address().adjusted(QUrl::RemoveFragment);
    const QByteArray agent = page.UserAgent();
    m_bMissing = false;
    m_strProblem.clear();
    if (address.scheme() != u"http" && address.scheme() != u"https")
        return std::nullopt;
    std::optional<CFoundVideo> found = Ask(address.toString(QUrl::FullyEncoded), agent,
                                           CPageMediaSource::IsLocalHost(address.host()));
    if (!found)
        return std::nullopt;
    found->page = address;
    found->userAgent = agent;
    found->sendsTabCookies = true;
    return found;
}

std::optional<CFoundVideo> CExtractorSource::Ask(const QString& url, const QByteArray& agent,
                                                 bool pageIsLocal)
{
    m_bMissing = false;
    m_strProblem.clear();
    const QString program = ExtractorProgram::Find(m_extractor);
    // An empty result means no program was found; Missing then reports it and Problem stays empty.
    if (program.isEmpty()) {
        m_bMissing = true;
        return std::nullopt;
    }

    // The page's own site's cookies only, in a file only this user can read.
    // Without the file the page is asked for as a visitor without a login.
    QTemporaryDir scratch;
    QString cookieFile;
    // An unset Cookies function is treated as no cookies.
    const QList<QByteArray> cookies = m_cookies ? m_cookies(url) : QList<QByteArray>();
    if (!cookies.isEmpty()) {
        // The reason is not kept; an empty file name returned here leaves --cookies out of the
        // arguments.
        QString why;
        cookieFile = ExtractorProgram::WriteCookies(scratch, cookies, &why);
    }

    QProcess extractor;
    extractor.setStandardInputFile(QProcess::nullDevice());
    QByteArray answer;
    QByteArray complaint;
    bool tooLarge = false;
    bool cancelled = false;
    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(&extractor, &QProcess::readyReadStandardOutput, &loop, [&] {
        answer += extractor.readAllStandardOutput();
        // Once the output passes the bound, what was read is dropped and the process killed;
        // tooLarge marks the case, since the answer is then empty.
        if (answer.size() > ExtractorInfo::kMaxBytes) {
            tooLarge = true;
            answer.clear();
            extractor.kill();
        }
    });
    QObject::connect(&extractor, &QProcess::readyReadStandardError, &loop, [&] {
        // Only the last 64 KiB of error output is kept, since the last line is what gets reported.
        complaint = (complaint + extractor.readAllStandardError()).right(kMaxErrorBytes);
    });
    QObject::connect(&extractor, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&extractor, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        // A process that fails to start never emits finished, so the loop must be quit here.
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        // The kill ends the process, and its finished signal quits the loop.
        extractor.kill();
    });

    extractor.start(program, Arguments(url, agent, cookieFile));
    limit.start(m_timeLimitMs);
    {
        // The window shows the wait and takes Cancel; it never freezes meanwhile.
        const QPointer<QProcess> guard(&extractor);
        std::shared_ptr<void> busy;
        if (m_busy)
            busy = m_busy([&cancelled, guard] {
                cancelled = true;
                if (guard)
                    guard->kill();
            });
        // A start that failed at once leaves the process not running; entering the loop then would
        // wait for the time limit alone.
        if (extractor.state() != QProcess::NotRunning)
            loop.exec();
    }
    // If the loop ended while the process still ran, it is killed and waited for, so its exit
    // status is final before it is read.
    if (extractor.state() != QProcess::NotRunning) {
        extractor.kill();
        extractor.waitForFinished(-1);
    }
    // Output written just before exit may arrive after the last readyRead signal was handled.
    answer += extractor.readAllStandardOutput();

    // A cancel is the user's choice, so it sets no Problem. It is checked before the time limit
    // and the size bound.
    if (cancelled)
        return std::nullopt;
    if (timedOut) {
        m_strProblem =
            QStringLiteral("%1 gave no answer in %2 s").arg(program).arg(m_timeLimitMs / 1000);
        return std::nullopt;
    }
    if (tooLarge || answer.size() > ExtractorInfo::kMaxBytes) {
        m_strProblem = QStringLiteral("%1 gave an answer of more than %2 MiB")
                           .arg(program)
                           .arg(ExtractorInfo::kMaxBytes / (1024 * 1024));
        return std::nullopt;
    }
    if (extractor.exitStatus() != QProcess::NormalExit || extractor.exitCode() != 0) {
        // An empty complaint still splits into one empty line, so constLast has an element and the
        // message becomes the program name alone.
        const QList<QByteArray> lines = complaint.trimmed().split('\n');
        m_strProblem =
            QStringLiteral("%1: %2").arg(program, QString::fromUtf8(lines.constLast()).trimmed());
        return std::nullopt;
    }

    CFoundVideo found = ExtractorInfo::Parse(answer, url);
    // A page on the web does not get this machine, or its network, fetched for it.
    found.offers.removeIf([pageIsLocal](const CMediaOffer& offer) {
        return !pageIsLocal && CPageMediaSource::IsLocalHost(QUrl(offer.url).host());
    });
    // Returning nullopt when nothing is left keeps CFoundVideo's offers non-empty.
    if (found.offers.isEmpty())
        return std::nullopt;
    return found;
}
