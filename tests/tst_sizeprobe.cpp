#include "capture/sizeprobe.h"
#include "tests/support/scriptedhttpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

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
    server.Route("/member", member);

    QList<std::pair<qsizetype, qint64>> told;
    {
        CSizeProbe probe;
        connect(&probe, &CSizeProbe::sizeKnown, this, [&told](qsizetype index, qint64 bytes) {
            told.append({index, bytes});
        });
        probe.Start(0, {server.Url("/big"), {}, {}});
        probe.Start(1, {server.Url("/moved"), {}, {}});
        probe.Start(2, {server.Url("/missing"), {}, {}});
        probe.Start(3, {server.Url("/nolength"), {}, {}});
        probe.Start(4, {server.Url("/member"), {}, {"127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\t1"}});
        probe.Start(5, {server.Url("/member"), {}, {}});
        QTRY_COMPARE(told.size(), 3);
        QTest::qWait(300);
    }
    std::sort(told.begin(), told.end());
    QCOMPARE(told, (QList<std::pair<qsizetype, qint64>>{{0, 50'000'000}, {1, 1234}, {4, 77}}));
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
        probe->Start(0, {server.Url("/silent"), {}, {}});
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
