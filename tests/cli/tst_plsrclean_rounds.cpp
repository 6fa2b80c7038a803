// plsr-clean in rounds against the scripted server, one script a session: what --json says of
// the rounds, and the exit status, which is 0 only once a check found the mailbox empty; and
// batches with --batch and --download, each message fetched before its DELE.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace plsr::test;

namespace {

// A check after the round: the list after the login names no UIDL, so STAT's figures decide.
ScriptedPop3Server& check(ScriptedPop3Server& s, const QByteArray& stat) {
    s.send("+OK ready").expectLine("HELO bob").send("-ERR unknown command").expectLine("USER bob").send("+OK");
    s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
    s.expectLine("CAPA").send("+OK").send("USER").send(".");
    return s.expectLine("STAT").send(stat).stall();
}

} // namespace

class TestPlsrCleanRounds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
    }
    void jsonAndExitStatus_data();
    void jsonAndExitStatus();
    void downloadInBatches_data();
    void downloadInBatches();

private:
    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanRounds::jsonAndExitStatus_data() {
    QTest::addColumn<QString>("rounds");
    QTest::addColumn<QByteArray>("checkStat"); // empty: no check expected
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("kept");
    QTest::newRow("the check finds it empty") << "--rounds" << QByteArray("+OK 0 0") << 0 << "deleted" << 2 << 0;
    QTest::newRow("the server kept them") << "--rounds" << QByteArray("+OK 2 300") << 5 << "messages-kept" << 0 << 2;
    QTest::newRow("--no-rounds: QUIT's answer ends it") << "--no-rounds" << QByteArray() << 0 << "deleted" << 2 << 0;
}

void TestPlsrCleanRounds::jsonAndExitStatus() {
    QFETCH(QString, rounds);
    QFETCH(QByteArray, checkStat);
    QFETCH(int, status);
    QFETCH(QString, end);
    QFETCH(int, removed);
    QFETCH(int, kept);
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 2 300"), 2).expectLine("QUIT").send("+OK bye").closeNormally();
    if (!checkStat.isEmpty())
        check(server.nextSession(), checkStat);
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + QStringList{rounds, "--yes", "--json", "bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), checkStat.isEmpty() ? 1 : 2);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), end);
    QCOMPARE(o.value("exitStatus").toInt(), status);
    QCOMPARE(o.value("rounds").toInt(), 1);
    QCOMPARE(o.value("removed").toInt(), removed);
    QCOMPARE(o.value("kept").toInt(), kept);
    if (kept > 0)
        QCOMPARE(o.value("message").toString(),
                 QStringLiteral("The server accepted the deletions but kept the messages !!\n"
                                "It still has 2 of the messages it was told to delete."));
}

void TestPlsrCleanRounds::downloadInBatches_data() {
    QTest::addColumn<bool>("lostInSecond");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("message");
    QTest::newRow("two batches and the check") << false << 0 << "deleted" << 3
                                               << "All message(s) have been deleted.";
    QTest::newRow("the second batch lost at QUIT")
        << true << 5 << "deletion-not-confirmed" << 2
        << "Deletion not confirmed by server !!\n2 message(s) were removed for certain.";
}

void TestPlsrCleanRounds::downloadInBatches() {
    QFETCH(bool, lostInSecond);
    QFETCH(int, status);
    QFETCH(QString, end);
    QFETCH(int, removed);
    QFETCH(QString, message);
    const auto fetchAndDelete = [](ScriptedPop3Server& s, int count) -> ScriptedPop3Server& {
        for (int n = 1; n <= count; ++n) {
            const QByteArray no = QByteArray::number(n);
            s.expectLine("RETR " + no).send("+OK").send("Subject: " + no).send("").send("text").send(".");
            s.expectLine("DELE " + no).send("+OK");
        }
        return s.expectLine("QUIT");
    };
    ScriptedPop3Server server;
    fetchAndDelete(loggedIn(server, "+OK 3 300"), 2).send("+OK bye").closeNormally();
    ScriptedPop3Server& second = fetchAndDelete(loggedIn(server.nextSession(), "+OK 1 100"), 1);
    if (lostInSecond)
        second.reset();
    else
        check(second.send("+OK bye").closeNormally().nextSession(), "+OK 0 0");
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + QStringList{"--batch", "2", "--download", "--yes", "--json", "bob@127.0.0.1"},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), lostInSecond ? 2 : 3);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), end);
    QCOMPARE(o.value("rounds").toInt(), 2);
    QCOMPARE(o.value("removed").toInt(), removed);
    QCOMPARE(o.value("message").toString(), message);
}

QTEST_GUILESS_MAIN(TestPlsrCleanRounds)
#include "tst_plsrclean_rounds.moc"
