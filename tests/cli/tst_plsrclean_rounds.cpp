// plsr-clean in rounds against the scripted server, one script a session: what --json says of
// the rounds, and the exit status, which is 0 only once a check found the mailbox empty; and
// batches with --batch and --download, each message fetched before its DELE; and batches of the
// whole mailbox against a server that removes a moment after its "+" to QUIT, plain and over TLS.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <csignal>

using namespace plsr::test;

namespace {

// A check after the round: the list after the login names no UIDL, so STAT's figures decide.
ScriptedPop3Server& check(ScriptedPop3Server& s, const QByteArray& stat) {
    s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR unknown command")
        .expectLine("USER bob")
        .send("+OK");
    s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
    s.expectLine("CAPA").send("+OK").send("USER").send(".");
    return s.expectLine("STAT").send(stat).stall();
}

// A later login refused as too soon.
ScriptedPop3Server& refusedLogin(ScriptedPop3Server& s) {
    s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR unknown command")
        .expectLine("USER bob")
        .send("+OK");
    return s.expectLine("PASS " + kScriptedPassword)
        .send("-ERR [LOGIN-DELAY] too soon")
        .stall()
        .nextSession();
}

// A round of two messages, then a check that finds one new message (by the figures) and lists
// this delay between logins, and finds it again when it looks again; then `refusals` logins of
// the second round refused as too soon.
void roundCheckAndRefusals(ScriptedPop3Server& s, const QByteArray& loginDelay, int refusals) {
    deletions(loggedIn(s, "+OK 2 300"), 2).expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    for (int look = 0; look < 2; ++look) {
        s.send("+OK ready")
            .expectLine("HELO bob")
            .send("-ERR unknown command")
            .expectLine("USER bob")
            .send("+OK");
        s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
        s.expectLine("CAPA").send("+OK").send("USER").send(loginDelay).send(".");
        s.expectLine("STAT").send("+OK 1 50").stall().nextSession();
    }
    for (int i = 0; i < refusals; ++i)
        refusedLogin(s);
}

// A session up to its STAT reply that lists `capa` after the login.
ScriptedPop3Server& listing(ScriptedPop3Server& s, const QByteArray& capa, const QByteArray& stat) {
    s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR unknown command")
        .expectLine("USER bob")
        .send("+OK");
    s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
    return s.expectLine("CAPA").send(capa).expectLine("STAT").send(stat);
}

// A check after sessions that read CAPA: their lists stand, so it sends neither HELO nor CAPA,
// and UIDL goes out with STAT where listed.
ScriptedPop3Server& checkAfterCapa(ScriptedPop3Server& s, const QByteArray& stat) {
    s.send("+OK ready").expectLine("USER bob").send("+OK");
    return s.expectLine("PASS " + kScriptedPassword).send("+OK logged in").expectLine("STAT").send(stat);
}

const QByteArray WithUidl = "+OK\r\nUSER\r\nUIDL\r\n.";

ScriptedPop3Server& uidl(ScriptedPop3Server& s, const QByteArrayList& ids) {
    QByteArray lines = "+OK";
    for (qsizetype i = 0; i < ids.size(); ++i)
        lines += "\r\n" + QByteArray::number(i + 1) + ' ' + ids[i];
    return s.expectLine("UIDL").send(lines + "\r\n.");
}

} // namespace

class TestPlsrCleanRounds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
        passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
    }
    void jsonAndExitStatus_data();
    void jsonAndExitStatus();
    void laterLoginsRefusedAsTooSoon_data();
    void laterLoginsRefusedAsTooSoon();
    void interruptedDuringAWait();
    void downloadInBatches_data();
    void downloadInBatches();
    void laterBatchesLeaveOutWhatWasDeleted_data();
    void laterBatchesLeaveOutWhatWasDeleted();

private:
    QTemporaryDir home_;
    QString passwordFile_;
    TestCertificates certs_;
};

void TestPlsrCleanRounds::jsonAndExitStatus_data() {
    QTest::addColumn<QString>("rounds");
    QTest::addColumn<QByteArray>("checkStat"); // empty: no check expected
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("kept");
    QTest::newRow("the check finds it empty")
        << "--rounds" << QByteArray("+OK 0 0") << 0 << "deleted" << 2 << 0;
    // Looked at again after 1, 2 and 4 s: a server may remove a moment after its "+".
    QTest::newRow("the server kept them")
        << "--rounds" << QByteArray("+OK 2 300") << 5 << "messages-kept" << 0 << 2;
    QTest::newRow("--no-rounds: QUIT's answer ends it")
        << "--no-rounds" << QByteArray() << 0 << "deleted" << 2 << 0;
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
    QCOMPARE(server.sessionCount(), checkStat.isEmpty() ? 1 : kept > 0 ? 5 : 2);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), end);
    QCOMPARE(o.value("exitStatus").toInt(), status);
    QCOMPARE(o.value("rounds").toInt(), 1);
    QCOMPARE(o.value("removed").toInt(), removed);
    QCOMPARE(o.value("kept").toInt(), kept);
    if (kept > 0)
        QCOMPARE(
            o.value("message").toString(),
            QStringLiteral("The server accepted the deletions but kept the messages !!\n"
                           "It still has 2 of the messages it was told to delete.\n"
                           "Give --download: some servers remove only the messages that were downloaded."));
}

void TestPlsrCleanRounds::laterLoginsRefusedAsTooSoon_data() {
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("removed");
    // Two messages from the first round and one from the second make 3.
    QTest::newRow("waited out") << 2 << 0 << "deleted" << 3;
    // The fourth refusal ends the run. The second round never logged in, so only the first round's
    // 2 messages count.
    QTest::newRow("outlasting the retries: try again later") << 4 << 75 << "login-delay" << 2;
}

void TestPlsrCleanRounds::laterLoginsRefusedAsTooSoon() {
    QFETCH(int, refusals);
    QFETCH(int, status);
    QFETCH(QString, end);
    QFETCH(int, removed);
    ScriptedPop3Server server;
    // No delay at all between logins, as the server lists it: the test does not wait.
    roundCheckAndRefusals(server, "LOGIN-DELAY 0", refusals);
    if (refusals <= 3) {
        deletions(loggedIn(server, "+OK 1 50"), 1)
            .expectLine("QUIT")
            .send("+OK bye")
            .closeNormally()
            .nextSession();
        check(server, "+OK 0 0");
    }
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + QStringList{"--yes", "--json", "bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), 3 + refusals + (refusals <= 3 ? 2 : 0));
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), end);
    QCOMPARE(o.value("removed").toInt(), removed);
    if (status == 75)
        QCOMPARE(
            o.value("message").toString(),
            QStringLiteral("The server asks to wait before logging in again !!\n-ERR [LOGIN-DELAY] too soon\n"
                           "2 message(s) were removed for certain."));
}

void TestPlsrCleanRounds::interruptedDuringAWait() {
    ScriptedPop3Server server;
    roundCheckAndRefusals(server, "LOGIN-DELAY 600", 1);
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + QStringList{"--yes", "bob@127.0.0.1"}, home_.path());
    // The check found a message: the next login waits for the listed delay.
    QVERIFY(server.waitForScriptEnd(1, 20000));
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    QVERIFY(run.finish());
    QVERIFY2(run.status == 130, qPrintable(run.describe()));
    QVERIFY2(
        run.err.trimmed().endsWith("Interrupted: the connection was closed without QUIT; 2 message(s) were "
                                   "removed for certain in the rounds before."),
        qPrintable(run.describe()));
    QCOMPARE(server.sessionCount(), 2);
}

void TestPlsrCleanRounds::downloadInBatches_data() {
    QTest::addColumn<bool>("lostInSecond");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("message");
    QTest::newRow("two batches and the check")
        << false << 0 << "deleted" << 3 << "All message(s) have been deleted.";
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
    // A clean in batches asks CAPA whether the server has ids; this one lists none.
    const QByteArray noIds = "+OK\r\nUSER\r\n.";
    fetchAndDelete(listing(server, noIds, "+OK 3 300"), 2).send("+OK bye").closeNormally();
    ScriptedPop3Server& second = fetchAndDelete(listing(server.nextSession(), noIds, "+OK 1 100"), 1);
    if (lostInSecond)
        second.reset();
    else
        checkAfterCapa(second.send("+OK bye").closeNormally().nextSession(), "+OK 0 0").stall();
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + QStringList{"--batch", "2", "--download", "--yes", "--json", "bob@127.0.0.1"},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    // No login after a lost QUIT: a connection made for the next session meanwhile gets nothing.
    QVERIFY(server.sessionCount() >= (lostInSecond ? 2 : 3));
    for (int later = lostInSecond ? 2 : 3; later < server.sessionCount(); ++later)
        QCOMPARE(server.received(later), QByteArray());
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), end);
    QCOMPARE(o.value("rounds").toInt(), 2);
    QCOMPARE(o.value("removed").toInt(), removed);
    QCOMPARE(o.value("message").toString(), message);
}

void TestPlsrCleanRounds::laterBatchesLeaveOutWhatWasDeleted_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestPlsrCleanRounds::laterBatchesLeaveOutWhatWasDeleted() {
    QFETCH(bool, tls);
    // Four messages in batches of two. The server answers "+OK" to QUIT and removes the messages
    // a moment later: the second batch still sees u1 and u2 where they were, and the check still
    // sees u3 and u4. (Without ids, downloadInBatches: no UIDL, by number as before.)
    const QByteArrayList all{"u1", "u2", "u3", "u4"};
    ScriptedPop3Server server;
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    deletions(uidl(listing(server, WithUidl, "+OK 4 400"), all), 2)
        .expectLine("QUIT")
        .send("+OK bye")
        .closeNormally()
        .nextSession();
    uidl(listing(server, WithUidl, "+OK 4 400"), all)
        .expectLine("DELE 3")
        .send("+OK")
        .expectLine("DELE 4")
        .send("+OK")
        .expectLine("QUIT")
        .send("+OK bye")
        .closeNormally()
        .nextSession();
    // The check looks again a second later, and finds them gone.
    uidl(checkAfterCapa(server, "+OK 2 200"), {"u3", "u4"}).stall().nextSession();
    checkAfterCapa(server, "+OK 0 0").stall();
    QVERIFY(server.listen());
    const QString log =
        home_.filePath(tls ? QStringLiteral("batches-tls.log") : QStringLiteral("batches.log"));
    QStringList options{"--port",
                        QString::number(server.port()),
                        "--password-file",
                        passwordFile_,
                        "--no-pipelining",
                        "--batch",
                        "2",
                        "--log",
                        log,
                        "--yes",
                        "--json"};
    options << "--security" << (tls ? "tls" : "none");
    if (tls)
        options << "--ca-file" << certs_.caFile();
    PlsrCleanRun run(options + QStringList{"bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QCOMPARE(server.sessionCount(), 4);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), QStringLiteral("deleted"));
    QCOMPARE(o.value("rounds").toInt(), 2);
    QCOMPARE(o.value("removed").toInt(), 4); // u1 and u2 once, though the second batch saw them
    QCOMPARE(o.value("kept").toInt(), 0);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArrayList lines = written.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith("\t4 message(s) deleted"), lines[0].constData());
}

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPlsrCleanRounds)
#include "tst_plsrclean_rounds.moc"
