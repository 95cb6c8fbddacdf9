#include "app/singleinstance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the claiming helper for folder with the arguments given.
std::unique_ptr<QProcess> Claim(const QString& folder, const QStringList& arguments = {})
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(QUILLMOOR_INSTANCE_CLAIM), QStringList{folder} + arguments);
    return process;
}

// The first line the process says, within the time given; empty when it says none.
QByteArray FirstLine(QProcess& process, int timeoutMs = 20000)
{
    QTest::qWaitFor([&process] { return process.canReadLine(); }, timeoutMs);
    return process.readLine().trimmed();
}

// Whether the process has ended, or ends within the time given.
bool Ended(QProcess& process, int timeoutMs = 20000)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

} // namespace

// One program for one data folder: a later start hands its command line to the first one and
// ends; a folder whose program died is taken by the next start; other folders are others'.
class TestSingleInstance final : public QObject {
    Q_OBJECT

private slots:
    void laterStartHandsItsCommandLineOver();
    void folderOfAProgramThatDiedIsTakenAgain();
    void otherFoldersHaveProgramsOfTheirOwn();
    void folderThatCannotBeLockedRunsAlone();
};

void TestSingleInstance::laterStartHandsItsCommandLineOver()
{
    QTemporaryDir data;
    CSingleInstance first(data.path());
    QString why;
    QVERIFY(first.Claim({"quillmoor"}, &why));
    QCOMPARE(why, QString());
    QSignalSpy told(&first, &CSingleInstance::startedAgain);

    const QStringList arguments{"quillmoor", "a file with spaces, é and 😀.txt", "--disable-gpu"};
    const auto later = Claim(data.path(), arguments.mid(1));
    // The helper waits for this process's answer, which needs its event loop.
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
    QCOMPARE(told[0][0].toStringList().mid(1), arguments.mid(1));
    QVERIFY(Ended(*later));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(FirstLine(*later), QByteArray("handed over"));
}

void TestSingleInstance::folderOfAProgramThatDiedIsTakenAgain()
{
    QTemporaryDir data;
    const auto first = Claim(data.path());
    QCOMPARE(FirstLine(*first), QByteArray("primary"));
    first->kill();
    QVERIFY(Ended(*first));

    // Its lock and its socket are left behind; the next start owns the folder all the same and
    // hears the one after it.
    CSingleInstance next(data.path());
    QVERIFY(next.Claim({"quillmoor"}));
    QSignalSpy told(&next, &CSingleInstance::startedAgain);
    const auto later = Claim(data.path(), {"clip.txt"});
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
    QVERIFY(Ended(*later));
    QCOMPARE(FirstLine(*later), QByteArray("handed over"));
}

void TestSingleInstance::otherFoldersHaveProgramsOfTheirOwn()
{
    QTemporaryDir one;
    QTemporaryDir other;
    QVERIFY(CSingleInstance::ServerName(one.path()) != CSingleInstance::ServerName(other.path()));
    CSingleInstance first(one.path());
    QVERIFY(first.Claim({"quillmoor"}));
    const auto second = Claim(other.path());
    QCOMPARE(FirstLine(*second), QByteArray("primary"));
    second->kill();
    Ended(*second);
}

void TestSingleInstance::folderThatCannotBeLockedRunsAlone()
{
    // No folder can be made under a file: nothing can be locked, and nobody runs to hand over to.
    QTemporaryDir data;
    QFile blocker(data.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CSingleInstance alone(blocker.fileName() + QStringLiteral("/Quillmoor"));
    QString why;
    QVERIFY(alone.Claim({"quillmoor"}, &why));
    QVERIFY2(why.contains("cannot be locked"), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
