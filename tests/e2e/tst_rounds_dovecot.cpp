// Cleans in rounds against a real Dovecot: the check after QUIT sees the mailbox empty, and mail
// that arrives while the server removes the messages is deleted in a second round.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestRoundsDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkFindsTheMailboxEmpty();
    void mailArrivingDuringTheCleanGoesInASecondRound();
    void cleanupTestCase();

private:
    int logins(const QString& user) const {
        return int(server_.logTail(400).count(QStringLiteral("user=<%1>").arg(user) + QStringLiteral(", method=")));
    }
    DovecotServer server_;
};

void TestRoundsDovecot::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"checked", "arriving"})
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
    QVERIFY(server_.addMessages(QStringLiteral("checked"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("arriving"), 3));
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
    QCOMPARE(rig.window.outcomes[0].rounds, 1);
    QCOMPARE(rig.window.outcomes[0].removed, 3);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("checked")), 0);
    QVERIFY2(QTest::qWaitFor([&] { return logins(QStringLiteral("checked")) == 2; }, 5000),
             qPrintable(server_.logTail(40)));
}

void TestRoundsDovecot::mailArrivingDuringTheCleanGoesInASecondRound() {
    CleanRig rig(QStringLiteral("arriving@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    bool dropped = false;
    connect(&rig.session, &CleanSession::progress, this, [&](const QString& status, qint32, qint32) {
        // QUIT is on its way: the session's view of the mailbox is fixed, the new mail stays.
        if (!dropped && status == QLatin1String("Waiting for the server to remove the messages")) {
            dropped = true;
            QVERIFY(server_.addMessages(QStringLiteral("arriving"), 2));
        }
    });
    QVERIFY(rig.clean());
    QVERIFY(dropped);
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig.window.statusTexts();
    QVERIFY2(statuses.contains(QStringLiteral("Round 2: 2 message(s) detected, total %1 byte(s)")
                                   .arg(2 * DovecotServer::messageSize())),
             qPrintable(statuses.join('\n')));
    QCOMPARE(statuses.count(QStringLiteral("Checking the mailbox")), 2);
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].rounds, 2);
    QCOMPARE(rig.window.outcomes[0].removed, 5);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("arriving")), 0);
}

QTEST_GUILESS_MAIN(TestRoundsDovecot)
#include "tst_rounds_dovecot.moc"
