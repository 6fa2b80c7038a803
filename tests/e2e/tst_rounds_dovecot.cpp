// Cleans in rounds against a real Dovecot: the check after QUIT sees the mailbox empty, and mail
// that arrives while the server removes the messages is deleted in a second round; batches of 3
// empty 10 messages in 4 rounds and the check; each message downloaded before its DELE.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"

#include <QRegularExpression>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Runs whole cleans through a CleanRig against one server that initTestCase starts and
// cleanupTestCase stops. The tests share nothing but that server: each has its own user, so one
// test's messages and logins never enter another's counts. A test may adjust the rig's state, lets
// clean() run to its end, and then judges it from two sides: by the boxes, status texts and
// outcome the rig's window recorded, and by what the server holds and logs. The server's side is
// read only after its sessions have ended.
class TestRoundsDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkFindsTheMailboxEmpty();
    void mailArrivingDuringTheCleanGoesInASecondRound();
    void batchesOfThreeEmptyTenMessagesInFourRounds();
    void downloadFetchesEachMessageBeforeItsDele();
    void cleanupTestCase();

private:
    // Counts the log entries where the user's name is directly followed by the method, as in
    // Dovecot's login lines, so that other lines naming the user do not count. Only the log's tail
    // is searched: a login that has moved out of it is missed.
    int logins(const QString& user) const {
        return int(
            server_.logTail(400).count(QStringLiteral("user=<%1>").arg(user) + QStringLiteral(", method=")));
    }
    DovecotServer server_;
};

void TestRoundsDovecot::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"checked", "arriving", "batched", "downloaded"})
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
    // The numbers expected below rest on these: 3 messages for the check, 3 that become 5 when
    // mail arrives, 10 for the batches of three, 4 for the download.
    QVERIFY(server_.addMessages(QStringLiteral("checked"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("arriving"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("batched"), 10));
    QVERIFY(server_.addMessages(QStringLiteral("downloaded"), 4));
}

void TestRoundsDovecot::cleanupTestCase() {
    server_.stop();
}

void TestRoundsDovecot::checkFindsTheMailboxEmpty() {
    CleanRig rig(QStringLiteral("checked@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig.window.statusTexts();
    QVERIFY2(statuses.contains(QStringLiteral("Checking the mailbox")), qPrintable(statuses.join('\n')));
    QCOMPARE(statuses.last(), QStringLiteral("0 message(s) detected, total 0 byte(s)"));
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Deleted);
    // The check logs in too but is no round, so one round goes with the two logins expected below.
    QCOMPARE(rig.window.outcomes[0].rounds, 1);
    QCOMPARE(rig.window.outcomes[0].removed, 3);
    // Marked messages go only when QUIT ends the session, so the mailbox is counted after that.
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("checked")), 0);
    QVERIFY2(QTest::qWaitFor([&] { return logins(QStringLiteral("checked")) == 2; }, 5000),
             qPrintable(server_.logTail(40)));
}

void TestRoundsDovecot::mailArrivingDuringTheCleanGoesInASecondRound() {
    CleanRig rig(QStringLiteral("arriving@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    bool dropped = false;
    // Progress comes while clean() is running, so this acts in the middle of a round. The flag
    // lets the mail in once: the second round waits for its removal too and would otherwise bring
    // two more messages. A QVERIFY that fails in here leaves only the lambda.
    connect(&rig.session, &CleanSession::progress, this, [&](const QString& status, qint32, qint32) {
        // QUIT is on its way: the session's view of the mailbox is fixed, the new mail stays.
        if (!dropped && status == QLatin1String("Waiting for the server to remove the messages")) {
            dropped = true;
            QVERIFY(server_.addMessages(QStringLiteral("arriving"), 2));
        }
    });
    QVERIFY(rig.clean());
    // If the status never came, the test stops here, and not at a missing second round.
    QVERIFY(dropped);
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig.window.statusTexts();
    QVERIFY2(statuses.contains(QStringLiteral("Round 2: 2 message(s) detected, total %1 byte(s)")
                                   .arg(2 * DovecotServer::messageSize())),
             qPrintable(statuses.join('\n')));
    // The first check looks again, a second later, to see that the new mail stays.
    QCOMPARE(statuses.count(QStringLiteral("Checking the mailbox")), 3);
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].rounds, 2);
    // One outcome covers both rounds: the 3 messages of the first and the 2 that arrived.
    QCOMPARE(rig.window.outcomes[0].removed, 5);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("arriving")), 0);
}

void TestRoundsDovecot::batchesOfThreeEmptyTenMessagesInFourRounds() {
    CleanRig rig(QStringLiteral("batched@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    // Ten messages at three a round go as 3, 3, 3 and 1, so rounds 2, 3 and 4 begin with 7, 4 and
    // 1 left.
    rig.state.BatchSize = 3;
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig.window.statusTexts();
    const qint64 size = DovecotServer::messageSize();
    for (const auto& [round, left] : {std::pair{2, 7}, {3, 4}, {4, 1}})
        QVERIFY2(statuses.contains(QStringLiteral("Round %1: %2 message(s) detected, total %3 byte(s)")
                                       .arg(round)
                                       .arg(left)
                                       .arg(left * size)),
                 qPrintable(statuses.join('\n')));
    // Only the last round is followed by a check: after the others messages are known to remain,
    // and the next round takes them up directly.
    QCOMPARE(statuses.count(QStringLiteral("Checking the mailbox")), 1);
    QCOMPARE(statuses.filter(QStringLiteral("Deleting message ")).size() >= 4, true);
    // POP3 numbers the messages from 1 again in each session, so with batches of three no round
    // gets beyond message 3.
    QVERIFY(!statuses.contains(QStringLiteral("Message 4 deleted")));
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(rig.window.outcomes[0].rounds, 4);
    QCOMPARE(rig.window.outcomes[0].marked, 10);
    QCOMPARE(rig.window.outcomes[0].removed, 10);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("batched")), 0);
    // Four rounds and the check.
    QVERIFY2(QTest::qWaitFor([&] { return logins(QStringLiteral("batched")) == 5; }, 5000),
             qPrintable(server_.logTail(40)));
}

void TestRoundsDovecot::downloadFetchesEachMessageBeforeItsDele() {
    CleanRig rig(QStringLiteral("downloaded@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Download = true;
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig.window.statusTexts();
    // One such status is enough here; that all four were fetched is shown by the server's log
    // below.
    QVERIFY2(!statuses.filter(QStringLiteral("Downloading message ")).isEmpty(),
             qPrintable(statuses.join('\n')));
    for (qint32 k = 1; k <= 4; ++k)
        QVERIFY(statuses.contains(QStringLiteral("Message %1 deleted").arg(k)));
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].marked, 4);
    QCOMPARE(rig.window.outcomes[0].removed, 4);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("downloaded")), 0);
    // Dovecot counts at logout what each session fetched and deleted: all four, each fetched.
    const QString log = server_.logTail(400);
    // Dovecot writes retr as count/bytes and del as deleted/present. The bytes are left open. The
    // dot does not cross a line end, so both figures must come from one session's line; the
    // check's session, with nothing left to fetch, cannot match.
    static const QRegularExpression fetched(QStringLiteral("pop3\\(downloaded\\).*retr=4/\\d+, del=4/4"));
    QVERIFY2(fetched.match(log).hasMatch(), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestRoundsDovecot)
#include "tst_rounds_dovecot.moc"
