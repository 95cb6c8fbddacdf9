#include "capture/sizeprobe.h"
#include "tests/support/scriptedhttpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

// Sizes learnt from the servers' answers while the user chooses, and a prompt end however the
// servers behave.
class TestSizeProbe final : public QObject {
    Q_OBJECT

private slots:
    void sizesOfTheAnswersThatTellThem();
    void endsAtOnceWhileAServerIsSilent();
};

void TestSizeProbe::sizesOfTheAnswersThatTellThem()
{
    CScriptedHttpServer server;
    server.Route("/big", CScriptedHttpServer::Ok("x", 50'000'000));
    server.Route("/moved", CScriptedHttpServer::Redirect(server.Url("/small").toLatin1()));
    server.Route("/small", CScriptedHttpServer::Ok(QByteArray(1234, 's')));
    server.Route("/nolength", CScriptedHttpServer::WithoutLength("abc"));
    CScriptedHttpServer::Reply member = CScriptedHttpServer::Ok(QByteArray(77, 'm'));
    member.requireHeader = "Cookie: member=1";
    // Sent no cookies: the user has chosen nothing yet.
    server.Route("/member", member);

    QList<std::pair<qsizetype, qint64>> told;
    {
        CSizeProbe probe;
        connect(&probe, &CSizeProbe::sizeKnown, this, [&told](qsizetype index, qint64 bytes) {
            told.append({index, bytes});
        });
        probe.Start(0, {server.Url("/big"), {}});
        probe.Start(1, {server.Url("/moved"), {}});
        probe.Start(2, {server.Url("/missing"), {}});
        probe.Start(3, {server.Url("/nolength"), {}});
        probe.Start(4, {server.Url("/member"), {"Referer: http://127.0.0.1/watch"}});
        // Every answer in, and delivered: a wrong report would come with the right ones.
        QTRY_COMPARE(server.Requests().size(), 6);
        QTRY_COMPARE(told.size(), 2);
        QTest::qWait(500);
    }
    std::sort(told.begin(), told.end());
    QCOMPARE(told, (QList<std::pair<qsizetype, qint64>>{{0, 50'000'000}, {1, 1234}}));
    // Asked with the headers it was given.
    const QList<QByteArray> requests = server.Requests();
    QVERIFY(std::any_of(requests.begin(), requests.end(), [](const QByteArray& r) {
        return r.startsWith("GET /member ") &&
               r.contains("\r\nReferer: http://127.0.0.1/watch\r\n");
    }));
}

void TestSizeProbe::endsAtOnceWhileAServerIsSilent()
{
    CScriptedHttpServer server;
    CScriptedHttpServer::Reply silent = CScriptedHttpServer::Ok("x");
    silent.headDelayMs = 60000;
    server.Route("/silent", silent);
    QElapsedTimer clock;
    {
        auto probe = std::make_unique<CSizeProbe>();
        QSignalSpy told(probe.get(), &CSizeProbe::sizeKnown);
        probe->Start(0, {server.Url("/silent"), {}});
        QTest::qWait(200);
        clock.start();
        probe.reset();
        QCOMPARE(told.size(), 0);
    }
    // Far less than its patience: the user closed the dialog and is waiting.
    QVERIFY2(clock.elapsed() < CSizeProbe::kPatienceMs / 2,
             qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestSizeProbe)

#include "tst_sizeprobe.moc"
