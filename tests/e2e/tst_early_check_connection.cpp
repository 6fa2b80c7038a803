// The check after a confirmed clean logs in over a connection made while QUIT's reply was awaited,
// against a scripted server, plain and over implicit TLS: the server accepts it before it answers
// QUIT and gets no byte on it before that answer; a refused QUIT leaves it closed with nothing
// sent; one the server closes while it waits is replaced by a new connection.

#include "e2e/CleanRig.h"
#include "e2e/Transport.h"
#include "support/ScriptedPop3Server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestEarlyCheckConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkWaitsForQuitsAnswer_data();
    void checkWaitsForQuitsAnswer();
    void noEarlyConnectionWithoutASessionAtOnce_data();
    void noEarlyConnectionWithoutASessionAtOnce();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestEarlyCheckConnection::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestEarlyCheckConnection::checkWaitsForQuitsAnswer_data() {
    addTransportColumn();
    // What happens to the early connection before the first session's QUIT is answered.
    QTest::addColumn<QByteArray>("quitReply");
    QTest::addColumn<bool>("serverDropsEarly");
    for (const bool tls : {false, true}) {
        const char* t = tls ? "TLS: " : "plain: ";
        QTest::addRow("%sQUIT confirmed", t) << tls << QByteArray("+OK Logging out.") << false;
        QTest::addRow("%sQUIT refused", t) << tls << QByteArray("-ERR Could not remove") << false;
        QTest::addRow("%searly connection dropped by the server", t)
            << tls << QByteArray("+OK Logging out.") << true;
    }
}

void TestEarlyCheckConnection::checkWaitsForQuitsAnswer() {
    QFETCH(bool, tls);
    QFETCH(QByteArray, quitReply);
    QFETCH(bool, serverDropsEarly);
    const bool confirmed = quitReply.startsWith('+');
    ScriptedPop3Server server;
    CleanState settings;
    useTransport(tls, server, settings, certs_);
    // The first session stalls after QUIT: the test answers it once it has seen the second connection.
    server.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR Unknown command.")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK")
        .send("UIDL")
        .send(".")
        .expectLine("STAT")
        .send("+OK 1 10")
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("QUIT")
        .stall()
        .nextSession();
    // The check (and any session after it): the first session's list stands, no CAPA, no HELO.
    server.send("+OK ready")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("STAT")
        .send("+OK 0 0")
        .stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig.state.Security = settings.Security;
    rig.state.CAFile = settings.CAFile;
    rig.state.Rounds = RoundsMode::Auto;

    rig.session.start();
    QVERIFY(server.waitForReceived("QUIT\r\n", 0));
    // The check's connection is made while QUIT's reply is awaited...
    QVERIFY(server.waitForSessions(2));
    if (serverDropsEarly) {
        // Over TLS no handshake has begun: there is nothing to say the reason in.
        if (!tls)
            server.sendNow("-ERR Disconnected for inactivity.\r\n", 1);
        server.closeNow(1);
    }
    QTest::qWait(100); // time for a byte that should not come, and for the client to see a close
    // ... and nothing goes on it before the server's answer to QUIT.
    QCOMPARE(server.received(1), QByteArray());
    server.sendNow(quitReply + "\r\n", 0);
    QVERIFY(rig.waitForButton(10000));
    QCOMPARE(rig.window.outcomes.size(), 1);

    if (!confirmed) {
        QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::DeletionNotConfirmed);
        QVERIFY(server.waitForClientClose(1));
        QCOMPARE(server.received(1), QByteArray());
        QCOMPARE(server.sessionCount(), 2);
        return;
    }
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::Deleted);
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    // The check ran on the early connection, or on a new one where the server had closed it.
    const int check = serverDropsEarly ? 2 : 1;
    QVERIFY(server.waitForScriptEnd(check));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(server.sessionCount(), check + 1);
    QVERIFY(server.received(check).startsWith("USER dan\r\n"));
}

void TestEarlyCheckConnection::noEarlyConnectionWithoutASessionAtOnce_data() {
    QTest::addColumn<QByteArray>("listed"); // after the login
    QTest::addColumn<RoundsMode>("rounds");
    QTest::addColumn<int>("sessions");
    // The check waits out the delay: a connection made now would idle through it.
    QTest::newRow("a delay between logins") << QByteArray("UIDL\r\nLOGIN-DELAY 5") << RoundsMode::Auto << 2;
    QTest::newRow("no rounds") << QByteArray("UIDL") << RoundsMode::Off << 1;
}

void TestEarlyCheckConnection::noEarlyConnectionWithoutASessionAtOnce() {
    QFETCH(QByteArray, listed);
    QFETCH(RoundsMode, rounds);
    QFETCH(int, sessions);
    ScriptedPop3Server server;
    server.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR Unknown command.")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK\r\n" + listed + "\r\n.")
        .expectLine("STAT")
        .send("+OK 1 10")
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("QUIT")
        .stall()
        .nextSession();
    server.send("+OK ready")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("STAT")
        .send("+OK 0 0")
        .stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig.state.Security = SecurityMode::None;
    rig.state.Rounds = rounds;
    rig.instantWaits();
    rig.session.start();
    QVERIFY(server.waitForReceived("QUIT\r\n", 0));
    QTest::qWait(100); // time for a connection that should not come
    QCOMPARE(server.sessionCount(), 1);
    server.sendNow("+OK Logging out.\r\n", 0);
    QVERIFY(rig.waitForButton(10000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::Deleted);
    QCOMPARE(server.sessionCount(), sessions);
    if (sessions > 1)
        QCOMPARE(rig.waits.waits, QList<qint32>{6}); // the delay waited out, then the check logged in
}

QTEST_GUILESS_MAIN(TestEarlyCheckConnection)
#include "tst_early_check_connection.moc"
