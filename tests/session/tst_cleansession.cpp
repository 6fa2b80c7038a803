// A clean session joins the engine to the real socket component: its events reach the engine,
// and a session given up leaves the server's mailbox alone and hears nothing more.

#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestCleanSession : public QObject {
    Q_OBJECT
private slots:
    void eventsReachTheEngine();
    void abandonClosesWithoutQuitAndSilencesEvents();
    void abandonWhileLookingUpDropsTheAttempt();
};

void TestCleanSession::eventsReachTheEngine() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"), server.port());
    rig.state.Security = SecurityMode::None;
    QVERIFY(rig.clean(5000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(rig.window.statusTexts(),
             QStringList({"Finding 127.0.0.1", "Finding 127.0.0.1", "Connecting to 127.0.0.1",
                          "Connected to 127.0.0.1", "+OK ready", "HELO bob", "-ERR", "USER bob"}));
    QCOMPARE(rig.window.boxes, QStringList{"error Connection closed by server !!"});
}

void TestCleanSession::abandonClosesWithoutQuitAndSilencesEvents() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("HELO bob").pause(200).send("-ERR").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"), server.port());
    rig.state.Security = SecurityMode::None;
    rig.session.start();
    QVERIFY(server.waitForReceived("HELO bob\r\n"));
    const QStringList before = rig.window.log;

    rig.session.abandon();
    QVERIFY(!rig.connection.connected());
    QVERIFY(server.waitForClientClose());
    QVERIFY(server.waitForScriptEnd());
    QTest::qWait(100);
    // The clean ended as abandoned, giving the button back; neither the reply nor the close
    // reached the engine after that.
    QCOMPARE(rig.window.log, before + QStringList{"enable 1"});
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Abandoned);
    QCOMPARE(server.received(), QByteArray("HELO bob\r\n"));
}

void TestCleanSession::abandonWhileLookingUpDropsTheAttempt() {
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@mailhost"), QStringLiteral("pw"), server.port());
    rig.socket.setResolver(TableResolver::loopback({QStringLiteral("mailhost")}));
    rig.session.start(); // the answer comes from the event loop, after this
    rig.session.abandon();
    QVERIFY(!rig.socket.Active());
    const QStringList before = rig.window.log;
    QTest::qWait(200);
    QCOMPARE(server.sessionCount(), 0); // the lookup's answer connected nothing
    QCOMPARE(rig.window.log, before);
}

QTEST_GUILESS_MAIN(TestCleanSession)
#include "tst_cleansession.moc"
