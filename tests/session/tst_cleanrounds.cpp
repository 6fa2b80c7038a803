// A clean in rounds over the real socket: after QUIT's "+" a check logs in again, what it finds
// is deleted in a further round, and a server that keeps what it confirmed deleted is named.
// A server that removes only what was fetched with RETR is emptied with Download=1, and a batch
// lost after a confirmed one says what was removed. The scripted server plays each session its
// own script.

#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

ScriptedPop3Server& login(ScriptedPop3Server& s) {
    return s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR")
        .expectLine("USER bob")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK");
}

// A deleting session of `count` messages, one DELE at a time, confirmed by QUIT.
ScriptedPop3Server& round(ScriptedPop3Server& s, int count, const QByteArray& bytes) {
    login(s).expectLine("STAT").send("+OK " + QByteArray::number(count) + ' ' + bytes);
    for (int no = 1; no <= count; ++no)
        s.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    return s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

// A check that finds `count` messages, listed by these ids where any are given.
ScriptedPop3Server& check(ScriptedPop3Server& s, int count, const QByteArray& bytes,
                          const QByteArrayList& ids) {
    login(s).expectLine("CAPA").send("+OK").send(ids.isEmpty() ? "USER" : "UIDL").send(".");
    s.expectLine("STAT").send("+OK " + QByteArray::number(count) + ' ' + bytes);
    if (count > 0 && !ids.isEmpty()) {
        s.expectLine("UIDL").send("+OK");
        for (qsizetype i = 0; i < ids.size(); ++i)
            s.send(QByteArray::number(i + 1) + ' ' + ids[i]);
        s.send(".");
    }
    return s.stall().nextSession();
}

// A session of a server that removes only what was fetched: `count` messages, each fetched or
// not before its DELE, confirmed by QUIT.
ScriptedPop3Server& fetchingRound(ScriptedPop3Server& s, int count, bool download) {
    login(s).expectLine("STAT").send("+OK " + QByteArray::number(count) + " 200");
    for (int no = 1; no <= count; ++no) {
        const QByteArray n = QByteArray::number(no);
        if (download)
            s.expectLine("RETR " + n).send("+OK").send("Subject: " + n).send("").send("..body").send(".");
        s.expectLine("DELE " + n).send("+OK");
    }
    return s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

std::unique_ptr<CleanRig> rigFor(const ScriptedPop3Server& server) {
    auto rig = std::make_unique<CleanRig>(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"),
                                          server.port(), false);
    rig->state.Security = SecurityMode::None;
    rig->state.Pipelining = PipeliningMode::Off;
    rig->state.Rounds = RoundsMode::Auto;
    rig->instantWaits();
    return rig;
}

} // namespace

class TestCleanRounds : public QObject {
    Q_OBJECT
private slots:
    void roundsUntilACheckFindsTheMailboxEmpty();
    void serverThatRemovesAMomentAfterItsOkIsNoKeeper();
    void serverThatKeepsTheMessagesIsNamed_data();
    void serverThatKeepsTheMessagesIsNamed();
    void serverThatRemovesOnlyWhatWasFetched_data();
    void serverThatRemovesOnlyWhatWasFetched();
    void batchLostAfterAConfirmedOneSaysWhatWasRemoved();
};

void TestCleanRounds::roundsUntilACheckFindsTheMailboxEmpty() {
    // A server that shows two messages a session: the check finds the next two (and, the ids of
    // the first round being unknown, looks again to see that they stay), a second round deletes
    // them, and the check after it sees the mailbox empty.
    ScriptedPop3Server server;
    round(server, 2, "300");
    check(server, 2, "250", {"c", "d"});
    check(server, 2, "250", {"c", "d"});
    round(server, 2, "250");
    check(server, 0, "0", {"c"});
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), 5);
    QCOMPARE(rig->waits.waits, QList<qint32>{1});

    QCOMPARE(rig->window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = rig->window.statusTexts();
    QCOMPARE(statuses.count(QStringLiteral("Checking the mailbox")), 3);
    QVERIFY(statuses.contains(QStringLiteral("2 message(s) detected, total 300 byte(s)")));
    QVERIFY(statuses.contains(QStringLiteral("Round 2: 2 message(s) detected, total 250 byte(s)")));
    QVERIFY(statuses.indexOf(QStringLiteral("Round 2: 2 message(s) detected, total 250 byte(s)")) >
            statuses.indexOf(QStringLiteral("Checking the mailbox")));
    // One clean for the window: the button stays off until the end, the fill runs over both rounds.
    QCOMPARE(rig->window.log.count(QStringLiteral("enable 1")), 1);
    QCOMPARE(rig->window.log.last(), QStringLiteral("clear"));
    QVERIFY(rig->window.progress.contains(std::pair(4, 4)));
    QCOMPARE(rig->window.progress.last(), std::pair(0, 0));
    QCOMPARE(rig->window.outcomes.size(), 1);
    const CleanOutcome& o = rig->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 2);
    QCOMPARE(o.marked, 4);
    QCOMPARE(o.removed, 4);
    QCOMPARE(o.kept, 0);
    QCOMPARE(o.count, 2); // the mailbox as the first session found it
    QCOMPARE(o.boxText, QStringLiteral("All message(s) have been deleted."));
}

void TestCleanRounds::serverThatRemovesAMomentAfterItsOkIsNoKeeper() {
    // The check logs in while the server is still removing what it confirmed (Courier does this
    // with large mailboxes): it still sees them, looks again a second later and finds them gone.
    // No second round deletes them again, and they are counted once.
    ScriptedPop3Server server;
    round(server, 2, "300");
    check(server, 2, "300", {"a", "b"});
    check(server, 0, "0", {});
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), 3);
    QCOMPARE(rig->waits.waits, QList<qint32>{1});
    QCOMPARE(rig->window.boxes, QStringList{"information All message(s) have been deleted."});
    const CleanOutcome& o = rig->window.outcomes.at(0);
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 1);
    QCOMPARE(o.marked, 2);
    QCOMPARE(o.removed, 2);
}

void TestCleanRounds::serverThatKeepsTheMessagesIsNamed_data() {
    QTest::addColumn<bool>("uidl");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("removed");
    // Without ids: the check finds the mailbox as the round did, to the byte, and again after
    // each of its waits.
    QTest::newRow("same count and size") << false << 5 << 0;
    // With ids: new mail came in (so the figures differ), then a round deleted it, and the next
    // check lists the same ids again, each time it looks.
    QTest::newRow("same ids") << true << 8 << 2;
}

void TestCleanRounds::serverThatKeepsTheMessagesIsNamed() {
    QFETCH(bool, uidl);
    QFETCH(int, sessions);
    QFETCH(int, removed);
    ScriptedPop3Server server;
    round(server, 2, "300");
    if (uidl) {
        check(server, 2, "200", {"a", "b"});
        check(server, 2, "200", {"a", "b"});
        round(server, 2, "200");
    }
    // The first look and three more after its waits.
    for (int look = 0; look < 4; ++look)
        check(server, 2, uidl ? "200" : "300", uidl ? QByteArrayList{"b", "a"} : QByteArrayList{});
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), sessions);
    QCOMPARE(rig->waits.waits, uidl ? (QList<qint32>{1, 1, 2, 4}) : (QList<qint32>{1, 2, 4}));
    QCOMPARE(rig->window.boxes,
             QStringList{"error The server accepted the deletions but kept the messages !!\n"
                         "It still has 2 of the messages it was told to delete.\n"
                         "Set Download=1 in plsr.ini: some servers remove only the messages "
                         "that were downloaded."});
    QCOMPARE(rig->window.outcomes.size(), 1);
    const CleanOutcome& o = rig->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::MessagesKept);
    QCOMPARE(o.kept, 2);
    QCOMPARE(o.removed, removed);
    QVERIFY(rig->window.cleanEnabled);
}

void TestCleanRounds::serverThatRemovesOnlyWhatWasFetched_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("box");
    QTest::newRow("DELE only: kept")
        << false
        << "error The server accepted the deletions but kept the messages !!\n"
           "It still has 2 of the messages it was told to delete.\n"
           "Set Download=1 in plsr.ini: some servers remove only the messages that "
           "were downloaded.";
    QTest::newRow("Download=1: emptied") << true << "information All message(s) have been deleted.";
}

void TestCleanRounds::serverThatRemovesOnlyWhatWasFetched() {
    QFETCH(bool, download);
    QFETCH(QString, box);
    ScriptedPop3Server server;
    fetchingRound(server, 2, download);
    for (int look = 0; look < (download ? 1 : 4); ++look)
        check(server, download ? 0 : 2, download ? "0" : "200", {});
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    rig->state.Download = download;
    QVERIFY(rig->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(rig->window.boxes, QStringList{box});
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].removed, download ? 2 : 0);
}

void TestCleanRounds::batchLostAfterAConfirmedOneSaysWhatWasRemoved() {
    // Batches of 2 over 4 messages: the first is confirmed, the second's link breaks at QUIT.
    // A clean in batches asks CAPA whether the server has ids; this one lists none.
    ScriptedPop3Server server;
    login(server).expectLine("CAPA").send("+OK\r\nUSER\r\n.").expectLine("STAT").send("+OK 4 400");
    server.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    login(server).expectLine("CAPA").send("+OK\r\nUSER\r\n.").expectLine("STAT").send("+OK 2 200");
    server.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
    server.expectLine("QUIT").reset();
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    rig->state.BatchSize = 2;
    QVERIFY(rig->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    // No login after the lost QUIT: the connection made for a check meanwhile gets nothing.
    QVERIFY(server.sessionCount() >= 2);
    for (int later = 2; later < server.sessionCount(); ++later)
        QCOMPARE(server.received(later), QByteArray());
    QCOMPARE(rig->window.boxes, QStringList{"error Deletion not confirmed by server !!\n"
                                            "2 message(s) were removed for certain."});
    QVERIFY(rig->window.statusTexts().contains(
        QStringLiteral("Round 2: 2 message(s) detected, total 200 byte(s)")));
    const CleanOutcome& o = rig->window.outcomes.at(0);
    QCOMPARE(o.end, CleanEnd::DeletionNotConfirmed);
    QCOMPARE(o.rounds, 2);
    QCOMPARE(o.marked, 4);
    QCOMPARE(o.removed, 2);
}

QTEST_GUILESS_MAIN(TestCleanRounds)
#include "tst_cleanrounds.moc"
