// Whole cleans against a real Dovecot, through the real socket component: the mailbox is empty
// only when the user said so and the server accepted QUIT, and untouched on every other way out.

#include "clean/Deletions.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/DroppingProxy.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestCleanDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanThreeMessages();
    void cleanTwoThousandMessages();
    void cleanTenThousandPipelined();
    void wrongPasswordDeletesNothing();
    void declinedDeletesNothing();
    void emptyMailbox();
    void droppedBeforeQuitKeepsEveryMessage();
    void cleanupTestCase();

private:
    // The messages left for user, once Dovecot has finished with the session.
    int messagesLeftEventually(const QString& user, int expected);

    DovecotServer server_;
};

void TestCleanDovecot::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"three", "many", "tenthousand", "wrongpw", "declines", "empty", "dropped"})
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
    QVERIFY(server_.addMessages(QStringLiteral("three"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("many"), 2000));
    QVERIFY(server_.addMessages(QStringLiteral("tenthousand"), 10000));
    QVERIFY(server_.addMessages(QStringLiteral("wrongpw"), 2));
    QVERIFY(server_.addMessages(QStringLiteral("declines"), 2));
    QVERIFY(server_.addMessages(QStringLiteral("dropped"), 3));
}

void TestCleanDovecot::cleanupTestCase() {
    server_.stop();
}

int TestCleanDovecot::messagesLeftEventually(const QString& user, int expected) {
    (void)QTest::qWaitFor([&] { return server_.messageCount(user) == expected; }, 5000);
    return server_.messageCount(user);
}

void TestCleanDovecot::cleanThreeMessages() {
    // "localhost" is answered by /etc/hosts, so the name is looked up for real without DNS.
    CleanRig rig(QStringLiteral("three@localhost"), QStringLiteral("secret"), server_.port());
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    // The final box claims the messages are gone: by then they must be.
    int leftAtFinalBox = -1;
    rig.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(QLatin1String("information")))
            leftAtFinalBox = server_.messageCount(QStringLiteral("three"));
    };
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList({"confirm Are you sure to empty 'three' mailbox ?",
                                            "information All message(s) have been deleted."}));
    const QStringList status = rig.window.statusTexts();
    const QString size = QString::number(3 * DovecotServer::messageSize());
    QCOMPARE(status.mid(0, 4), QStringList({"Finding localhost", "Finding localhost",
                                            "Connecting to localhost", "Connected to 127.0.0.1"}));
    QVERIFY2(status.at(4).startsWith(QLatin1String("+OK")), qPrintable(status.at(4)));
    // "auto" asks for STLS first; this server offers none, so the dialogue goes on in plain text.
    // After the login it lists PIPELINING: the three DELE go out at once.
    QCOMPARE(status.mid(5), QStringList({"CAPA", "HELO three", "-ERR Unknown command.", "USER three", "+OK",
                                         "PASS *****", "+OK Logged in.", "CAPA", "+OK", "STAT",
                                         "3 message(s) detected, total " + size + " byte(s)",
                                         "Deleting message 3", "Message 1 deleted", "Message 2 deleted",
                                         "Message 3 deleted", "Waiting for the server to remove the messages",
                                         "+OK Logging out, messages deleted."}));
    QCOMPARE(rig.window.status, QString());
    QCOMPARE(leftAtFinalBox, 0);
    QVERIFY(rig.window.outcomes.at(0).quitConfirmed);
}

void TestCleanDovecot::cleanTwoThousandMessages() {
    CleanRig rig(QStringLiteral("many@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(rig.state.MsgCount, 2000);
    QCOMPARE(rig.state.MsgNo, 2000);
    QCOMPARE(messagesLeftEventually(QStringLiteral("many"), 0), 0);
}

void TestCleanDovecot::cleanTenThousandPipelined() {
    // Dovecot lists PIPELINING after the login: a window of DELE goes out at once.
    CleanRig rig(QStringLiteral("tenthousand@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QVERIFY(rig.window.statusTexts().contains(
        QStringLiteral("Deleting message %1").arg(Deletions::PipelineWindow)));
    QCOMPARE(rig.state.MsgNo, 10000);
    QCOMPARE(rig.window.outcomes.at(0).marked, 10000);
    QCOMPARE(server_.messageCount(QStringLiteral("tenthousand")), 0); // QUIT's "+OK" came after the removal
}

void TestCleanDovecot::wrongPasswordDeletesNothing() {
    CleanRig rig(QStringLiteral("wrongpw@127.0.0.1"), QStringLiteral("not the password"), server_.port());
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"error Invalid password"});
    QVERIFY(rig.window.log.contains(QStringLiteral("focus password")));
    QVERIFY(!rig.connection.connected());
    QCOMPARE(messagesLeftEventually(QStringLiteral("wrongpw"), 2), 2);
}

void TestCleanDovecot::declinedDeletesNothing() {
    CleanRig rig(QStringLiteral("declines@127.0.0.1"), QStringLiteral("secret"), server_.port());
    rig.window.confirmAnswers.enqueue(false);
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"confirm Are you sure to empty 'declines' mailbox ?"});
    QCOMPARE(rig.window.status, "2 message(s) detected, total " +
                                    QString::number(2 * DovecotServer::messageSize()) + " byte(s)");
    QVERIFY(!rig.connection.connected());
    QCOMPARE(messagesLeftEventually(QStringLiteral("declines"), 2), 2);
}

void TestCleanDovecot::emptyMailbox() {
    CleanRig rig(QStringLiteral("empty@127.0.0.1"), QStringLiteral("secret"), server_.port());
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information Mailbox already empty !!"});
    QCOMPARE(rig.window.status, QStringLiteral("0 message(s) detected, total 0 byte(s)"));
}

void TestCleanDovecot::droppedBeforeQuitKeepsEveryMessage() {
    // The link drops after the last DELE reply: QUIT never reaches the server, which removes
    // nothing, and the user must not be told otherwise.
    DroppingProxy proxy(server_.port(), {DroppingProxy::Point::BeforeCommand, "QUIT"});
    QVERIFY(proxy.listen());
    CleanRig rig(QStringLiteral("dropped@127.0.0.1"), QStringLiteral("secret"), proxy.port(), false);
    QVERIFY(rig.clean());
    QVERIFY(proxy.reached());
    QCOMPARE(rig.state.MsgNo, 3);
    QCOMPARE(rig.window.boxes, QStringList{"error Deletion not confirmed by server !!"});
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::DeletionNotConfirmed);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("dropped")), 3);
}

QTEST_GUILESS_MAIN(TestCleanDovecot)
#include "tst_clean_dovecot.moc"
