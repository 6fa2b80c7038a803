// What follows each ending of a session, decided in one place: a check after a confirmed round,
// a further round after a check that finds new mail, and the endings that stop the clean.

#include "clean/CleanRounds.h"

#include <QTest>

using namespace plsr;

// QTest keeps its column values in QVariant, which needs the type known. Only the Gmail table
// carries outcomes, as a list of sessions; the other tables pass their enums as int and need no
// declaration.
Q_DECLARE_METATYPE(plsr::CleanOutcome)

namespace {

// A session that went well to the end: all it found was marked and QUIT was answered. Tests build
// a batch from it by lowering `marked`, and a lost session by changing `end` and clearing
// `quitConfirmed`.
CleanOutcome confirmedRound(qint32 count, qint64 bytes) {
    CleanOutcome o;
    o.end = CleanEnd::Deleted;
    o.count = count;
    o.bytes = bytes;
    o.marked = count;
    o.quitSent = true;
    o.quitConfirmed = true;
    return o;
}

// What a check's STAT reports. It sets no `listed`, so the rounds get no ids from it, only a
// number and a size to judge by.
CleanOutcome checkFinding(qint32 count, qint64 bytes) {
    CleanOutcome o;
    o.end = CleanEnd::Counted;
    o.count = count;
    o.bytes = bytes;
    return o;
}

// Asks the window on purpose: a later request that comes back as AlreadyConfirmed then shows that
// the rounds changed it. The plan and the batch size stay at the defaults of CleanRequest.
CleanRequest request(RoundsMode mode = RoundsMode::Auto) {
    CleanRequest r;
    r.rounds = mode;
    r.confirmation = Confirmation::AskWindow;
    return r;
}

} // namespace

// Plays made-up session endings into CleanRounds, with no engine or connection. Each CleanRounds
// gets one begin(), then one after() for each ending in order; request() then describes the
// session to run next, and box() and outcome() hold the result once after() has said End. Where
// holds() is tested on the same ending, it is asked before after(), which moves the state on.
class TestCleanRoundsPlan : public QObject {
    Q_OBJECT
private slots:
    void roundEndingsThatStopTheClean_data();
    void roundEndingsThatStopTheClean();
    void laterRoundsNeedNoGoAheadAndAreNumbered();
    void aMailboxThatNeverEmptiesStopsAfterTheLastRound();
    void aCheckThatFailsEndsAsItself();
    void onlyLaterLoginsRefusedAsBusyAreTriedAgain();
    void batchesFollowEachOtherThenTheCheck_data();
    void batchesFollowEachOtherThenTheCheck();
    void aBatchLostAfterConfirmedOnesSaysWhatWasRemoved_data();
    void aBatchLostAfterConfirmedOnesSaysWhatWasRemoved();
    void theTrashEmptiedAtGmailIsToldAtTheEnd_data();
    void theTrashEmptiedAtGmailIsToldAtTheEnd();
};

// The first row is the only one that leads to a check. Each other row changes one value of it, so
// a failing row points at the condition that was lost.
void TestCleanRoundsPlan::roundEndingsThatStopTheClean_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("plan");
    QTest::addColumn<int>("refused");
    QTest::addColumn<bool>("quitConfirmed");
    QTest::addColumn<bool>("checks");
    QTest::newRow("confirmed: a check follows")
        << int(RoundsMode::Auto) << int(CleanPlan::DeleteAll) << 0 << true << true;
    QTest::newRow("Rounds=off") << int(RoundsMode::Off) << int(CleanPlan::DeleteAll) << 0 << true << false;
    QTest::newRow("some DELE refused")
        << int(RoundsMode::Auto) << int(CleanPlan::DeleteAll) << 1 << true << false;
    QTest::newRow("QUIT not confirmed")
        << int(RoundsMode::Auto) << int(CleanPlan::DeleteAll) << 0 << false << false;
    QTest::newRow("listed messages only")
        << int(RoundsMode::Auto) << int(CleanPlan::DeleteListed) << 0 << true << false;
}

void TestCleanRoundsPlan::roundEndingsThatStopTheClean() {
    QFETCH(int, mode);
    QFETCH(int, plan);
    QFETCH(int, refused);
    QFETCH(bool, quitConfirmed);
    QFETCH(bool, checks);
    CleanRequest r = request(RoundsMode(mode));
    r.plan = CleanPlan(plan);
    CleanRounds rounds;
    rounds.begin(r);
    CleanOutcome o = confirmedRound(3, 300);
    // With one refusal, 3 messages give 2 marked and 1 refused, while `count` stays 3 as STAT
    // found it.
    o.marked -= refused;
    o.refused = refused;
    o.quitConfirmed = quitConfirmed;
    if (!quitConfirmed)
        o.end = CleanEnd::DeletionNotConfirmed;
    // An ending is held back exactly when a check follows; otherwise the session shows its own box
    // at once.
    QCOMPARE(rounds.holds(o), checks);
    QCOMPARE(rounds.after(o), checks ? CleanRounds::Next::Session : CleanRounds::Next::End);
    if (checks) {
        QCOMPARE(rounds.request().plan, CleanPlan::Check);
        return;
    }
    // The session's own ending and box stand; the outcome only adds the tally of the rounds.
    QVERIFY(!rounds.box());
    QCOMPARE(rounds.outcome().end, o.end);
    QCOMPARE(rounds.outcome().rounds, 1);
    // An unanswered QUIT proves no deletion, so it counts 0. The other rows that stop count what
    // was marked: 3, or 2 with one DELE refused.
    QCOMPARE(rounds.outcome().removed, quitConfirmed ? o.marked : 0);
}

// Follows one clean through five sessions: a round that deletes 3, a check and its second look
// that both find 1, and a second round that finds nothing left to delete.
void TestCleanRoundsPlan::laterRoundsNeedNoGoAheadAndAreNumbered() {
    CleanRounds rounds;
    rounds.begin(request());
    QCOMPARE(rounds.after(confirmedRound(3, 300)), CleanRounds::Next::Session);
    // The first round's ids are not known: the check looks again a second later, and what stays
    // is new mail.
    QCOMPARE(rounds.after(checkFinding(1, 90)), CleanRounds::Next::Wait);
    QCOMPARE(rounds.waitSeconds(), 1);
    QCOMPARE(rounds.request().plan, CleanPlan::Check);
    QCOMPARE(rounds.after(checkFinding(1, 90)), CleanRounds::Next::Session);
    QCOMPARE(rounds.request().plan, CleanPlan::DeleteAll);
    // Numbers count the deleting rounds, not the sessions: the two checks in between do not raise
    // it, so this is 2 and not 4.
    QCOMPARE(rounds.request().round, 2);
    QCOMPARE(rounds.request().confirmation, Confirmation::AlreadyConfirmed);
    QCOMPARE(rounds.answeredBefore(), 3);
    // The round's STAT already finds the mailbox empty: as good as a check.
    CleanOutcome empty;
    empty.end = CleanEnd::AlreadyEmpty;
    QVERIFY(rounds.holds(empty));
    QCOMPARE(rounds.after(empty), CleanRounds::Next::End);
    // Boxes are compared by address, so this tells which text was chosen, whatever its wording.
    QCOMPARE(rounds.box(), &box::AllDeleted);
    QCOMPARE(rounds.outcome().end, CleanEnd::Deleted);
    // The one message the checks saw was gone before the second round could mark it, so both
    // totals stay at the 3 of the first round.
    QCOMPARE(rounds.outcome().count, 3);
    QCOMPARE(rounds.outcome().removed, 3);
}

void TestCleanRoundsPlan::aMailboxThatNeverEmptiesStopsAfterTheLastRound() {
    // A mailbox that gets one new message (of a new size) after every round.
    CleanRounds rounds;
    rounds.begin(request());
    qint32 sessions = 0;
    // Goes one pass beyond the limit, so that rounds that failed to stop would show up as too many
    // sessions instead of ending with the loop.
    for (qint32 k = 1; k <= CleanRounds::MaxRounds + 1; ++k) {
        ++sessions;
        if (rounds.after(confirmedRound(1, k)) != CleanRounds::Next::Session)
            break;
        ++sessions;
        // Round k deletes a message of k bytes and its check finds one of k + 1 bytes, which is
        // the one the next pass deletes. The size differs each time, so the find cannot pass for
        // the message just deleted.
        CleanRounds::Next next = rounds.after(checkFinding(1, k + 1));
        if (next == CleanRounds::Next::Wait) {
            ++sessions;
            next = rounds.after(checkFinding(1, k + 1)); // looked at again: it stays
        }
        // In the last pass the second look ends the clean instead of asking for a round, so the
        // loop leaves here with all three sessions of that pass counted.
        if (next != CleanRounds::Next::Session)
            break;
    }
    // A round, its check and the check's second look, each time.
    QCOMPARE(sessions, 3 * CleanRounds::MaxRounds);
    QCOMPARE(rounds.box(), &box::NotEmptied);
    QCOMPARE(rounds.outcome().end, CleanEnd::NotEmptied);
    QCOMPARE(rounds.outcome().rounds, CleanRounds::MaxRounds);
    // The number of rounds is spelled out in the text, so a change of MaxRounds has to be made
    // here too.
    QCOMPARE(rounds.outcome().boxText,
             QStringLiteral("The mailbox is still not empty !!\n1 message(s) left after 1000 rounds."));
}

void TestCleanRoundsPlan::aCheckThatFailsEndsAsItself() {
    CleanRounds rounds;
    rounds.begin(request());
    QCOMPARE(rounds.after(confirmedRound(2, 200)), CleanRounds::Next::Session);
    CleanOutcome refused;
    refused.end = CleanEnd::PasswordRefused;
    // Only the text is set, not `box`, and the rounds then bring no box. An ending that does carry
    // one is played in tst_cleanrounds_targets.cpp, where the rounds add the number removed to its
    // text.
    refused.boxText = QStringLiteral("Invalid password");
    QVERIFY(!rounds.holds(refused)); // its box is shown by the session
    QCOMPARE(rounds.after(refused), CleanRounds::Next::End);
    QVERIFY(!rounds.box());
    QCOMPARE(rounds.outcome().end, CleanEnd::PasswordRefused);
    // The failed check takes nothing back: the 2 messages were confirmed by the round before it,
    // and its own empty count does not replace theirs.
    QCOMPARE(rounds.outcome().removed, 2);
    QCOMPARE(rounds.outcome().count, 2);
}

void TestCleanRoundsPlan::onlyLaterLoginsRefusedAsBusyAreTriedAgain() {
    CleanOutcome inUse;
    inUse.end = CleanEnd::MailboxInUse;
    inUse.serverReply = QStringLiteral("-ERR [IN-USE] locked");
    // The first session's box stands: nothing was deleted, the user may try again at once.
    CleanRounds first;
    first.begin(request());
    QVERIFY(!first.holds(inUse));
    QCOMPARE(first.after(inUse), CleanRounds::Next::End);
    QVERIFY(!first.box());
    // Rounds=off: a single session, as it always was.
    CleanRounds single;
    // There are no batches either, so no later session is due that a busy mailbox could hold up.
    // With batches, Rounds=off does wait for a busy later login.
    single.begin(request(RoundsMode::Off));
    single.after(confirmedRound(2, 200));
    QVERIFY(!single.holds(inUse));
    // A later session: waited for, the same session again; a success in between starts the count anew.
    CleanRounds rounds;
    rounds.begin(request());
    QCOMPARE(rounds.after(confirmedRound(2, 200)), CleanRounds::Next::Session);
    QVERIFY(rounds.holds(inUse));
    QCOMPARE(rounds.after(inUse), CleanRounds::Next::Wait);
    QCOMPARE(rounds.waitSeconds(), CleanRounds::InUseWaitSeconds);
    // Waiting leaves the request alone: the session that was refused is the one tried again.
    QCOMPARE(rounds.request().plan, CleanPlan::Check);
    // The login succeeds this time, so this wait is for the check's second look and not a retry.
    QCOMPARE(rounds.after(checkFinding(1, 50)), CleanRounds::Next::Wait);
    QCOMPARE(rounds.after(checkFinding(1, 50)), CleanRounds::Next::Session);
    // One busy login was already waited for above. All of MaxLoginRetries are available again only
    // because the checks in between got in; without that new start the last pass would get End.
    for (qint32 i = 0; i < CleanRounds::MaxLoginRetries; ++i)
        QCOMPARE(rounds.after(inUse), CleanRounds::Next::Wait);
    QCOMPARE(rounds.request().round, 2);
    QCOMPARE(rounds.after(inUse), CleanRounds::Next::End);
    QCOMPARE(rounds.box(), &box::MailboxInUse);
    QCOMPARE(rounds.outcome().end, CleanEnd::MailboxInUse);
    QCOMPARE(rounds.outcome().removed, 2);
}

void TestCleanRoundsPlan::batchesFollowEachOtherThenTheCheck_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("rounds: the check after the last batch") << int(RoundsMode::Auto);
    QTest::newRow("Rounds=off: the last batch is the end") << int(RoundsMode::Off);
}

void TestCleanRoundsPlan::batchesFollowEachOtherThenTheCheck() {
    QFETCH(int, mode);
    CleanRequest r = request(RoundsMode(mode));
    r.batchSize = 3;
    CleanRounds rounds;
    rounds.begin(r);
    // 10 messages in batches of 3: each batch's STAT finds what the one before left.
    for (const qint32 count : {10, 7, 4}) {
        // `count` is what STAT finds and `marked` what the batch deletes: 3 of 10, 3 of 7, 3 of 4.
        // The last batch then finds 1 and marks it, which leaves nothing for a further one.
        CleanOutcome batch = confirmedRound(count, count * 100);
        batch.marked = 3;
        QVERIFY(rounds.holds(batch));
        QCOMPARE(rounds.after(batch), CleanRounds::Next::Session);
        QCOMPARE(rounds.request().plan, CleanPlan::DeleteAll);
        QCOMPARE(rounds.request().confirmation, Confirmation::AlreadyConfirmed);
    }
    // Three batches are done, and the request already describes the fourth.
    QCOMPARE(rounds.request().round, 4);
    const CleanOutcome last = confirmedRound(1, 100);
    if (RoundsMode(mode) == RoundsMode::Off) {
        // The box of the batches, with their totals.
        QVERIFY(rounds.holds(last));
        QCOMPARE(rounds.after(last), CleanRounds::Next::End);
        QCOMPARE(rounds.box(), &box::AllDeleted);
    } else {
        QCOMPARE(rounds.after(last), CleanRounds::Next::Session);
        QCOMPARE(rounds.request().plan, CleanPlan::Check);
        QCOMPARE(rounds.after(checkFinding(0, 0)), CleanRounds::Next::End);
        QCOMPARE(rounds.box(), &box::AllDeleted);
    }
    const CleanOutcome& o = rounds.outcome();
    QCOMPARE(o.end, CleanEnd::Deleted);
    // The check is not counted as a round, so both modes end with 4.
    QCOMPARE(o.rounds, 4);
    // The total is the 10 of the first STAT. Adding up what each batch found would give 10 + 7 + 4
    // + 1 = 22 and count messages again that were only left over.
    QCOMPARE(o.count, 10);
    QCOMPARE(o.marked, 10);
    QCOMPARE(o.removed, 10);
}

// What decides is whether the lost batch had marked anything. If it had, their fate is unknown and
// the rounds speak; if not, the session's own box says enough.
void TestCleanRoundsPlan::aBatchLostAfterConfirmedOnesSaysWhatWasRemoved_data() {
    QTest::addColumn<int>("end"); // CleanEnd of the second batch
    QTest::addColumn<int>("marked");
    QTest::addColumn<bool>("ownBox");
    QTest::newRow("no reply to QUIT") << int(CleanEnd::DeletionNotConfirmed) << 3 << false;
    QTest::newRow("link lost among the DELE") << int(CleanEnd::ServerClosed) << 2 << false;
    QTest::newRow("link lost before any DELE: its own box") << int(CleanEnd::ServerClosed) << 0 << true;
}

void TestCleanRoundsPlan::aBatchLostAfterConfirmedOnesSaysWhatWasRemoved() {
    QFETCH(int, end);
    QFETCH(int, marked);
    QFETCH(bool, ownBox);
    CleanRequest r = request();
    r.batchSize = 3;
    CleanRounds rounds;
    rounds.begin(r);
    CleanOutcome first = confirmedRound(10, 1000);
    first.marked = 3;
    QCOMPARE(rounds.after(first), CleanRounds::Next::Session);
    // The first batch removed 3 of 10, so this one finds 7.
    CleanOutcome lost = confirmedRound(7, 700);
    lost.end = CleanEnd(end);
    lost.marked = marked;
    lost.quitConfirmed = false;
    lost.connectionLost = true;
    QCOMPARE(rounds.holds(lost), !ownBox);
    QCOMPARE(rounds.after(lost), CleanRounds::Next::End);
    const CleanOutcome& o = rounds.outcome();
    // Only the first batch's 3 count, even where the lost one had marked 2 or 3 more.
    QCOMPARE(o.removed, 3);
    QCOMPARE(o.rounds, 2);
    if (ownBox) {
        QCOMPARE(o.end, CleanEnd::ServerClosed);
        QCOMPARE(rounds.box(), nullptr);
    } else {
        // A closed link after 2 DELE is reported as an unconfirmed deletion too, not as the
        // ServerClosed the session ended with.
        QCOMPARE(o.end, CleanEnd::DeletionNotConfirmed);
        QCOMPARE(rounds.box(), &box::NotConfirmedAfterRounds);
        QCOMPARE(
            o.boxText,
            QStringLiteral("Deletion not confirmed by server !!\n3 message(s) were removed for certain."));
    }
}

// At Gmail a session moves the messages to the Trash and expunges them there; the check that
// follows deletes nothing and names no folder, yet the end still says where they went too.
void TestCleanRoundsPlan::theTrashEmptiedAtGmailIsToldAtTheEnd_data() {
    QTest::addColumn<QList<CleanOutcome>>("sessions");
    QTest::addColumn<qint32>("batchSize");
    // The folder the final outcome should name. An empty `text` in the next column means the box
    // text is not compared.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text");
    const QString bin = QStringLiteral("[Gmail]/Bin");
    const QString alsoRemoved =
        QStringLiteral("\nThe deleted message(s) were also removed from [Gmail]/Bin.");
    CleanOutcome moved = confirmedRound(3, 0);
    moved.emptiedFolder = bin;
    QTest::newRow("the whole folder, checked")
        << QList<CleanOutcome>{moved, checkFinding(0, 0)} << 0 << bin
        << QStringLiteral("All message(s) have been deleted.") + alsoRemoved;
    QTest::newRow("POP3: no folder, no line")
        << QList<CleanOutcome>{confirmedRound(3, 300), checkFinding(0, 0)} << 0 << QString()
        << QStringLiteral("All message(s) have been deleted.");
    CleanOutcome firstBatch = confirmedRound(10, 0);
    firstBatch.marked = 3;
    firstBatch.emptiedFolder = bin;
    CleanOutcome lost = confirmedRound(7, 0);
    lost.end = CleanEnd::DeletionNotConfirmed;
    lost.quitConfirmed = false;
    lost.connectionLost = true;
    lost.emptiedFolder = bin;
    QTest::newRow("a batch lost after a confirmed one")
        << QList<CleanOutcome>{firstBatch, lost} << 3 << bin
        << QStringLiteral("Deletion not confirmed by server !!\n3 message(s) were removed for certain.") +
               alsoRemoved;
    // The row below plays this four times: three are waited for and the fourth ends the clean. The
    // list has to grow or shrink with MaxLoginRetries. It names no folder itself, so the one in
    // the result comes from the first batch.
    CleanOutcome busy;
    busy.end = CleanEnd::MailboxInUse;
    busy.serverReply = QStringLiteral("NO [INUSE]");
    QTest::newRow("a later login refused as busy")
        << QList<CleanOutcome>{firstBatch, busy, busy, busy, busy} << 3 << bin
        << QStringLiteral(
               "The mailbox is in use by another program !!\nNO [INUSE]\n3 message(s) were removed "
               "for certain.") +
               alsoRemoved;
    // Moved to the Trash, and the link lost before the expunge there was answered: nothing
    // removed for certain, no folder named.
    CleanOutcome unconfirmed = lost;
    // `emptiedFolder` is still set from the copy, which is the point: a folder named by the
    // session must not reach the result while nothing counts as removed.
    unconfirmed.count = 3;
    unconfirmed.marked = 0;
    QTest::newRow("nothing removed for certain")
        << QList<CleanOutcome>{unconfirmed} << 0 << QString() << QString();
}

void TestCleanRoundsPlan::theTrashEmptiedAtGmailIsToldAtTheEnd() {
    QFETCH(QList<CleanOutcome>, sessions);
    QFETCH(qint32, batchSize);
    QFETCH(QString, folder);
    QFETCH(QString, text);
    CleanRequest r = request();
    r.batchSize = batchSize;
    CleanRounds rounds;
    rounds.begin(r);
    // Only the last session may give End. An earlier End would leave sessions unplayed, and a
    // clean that wants to go on after the last one fails as well.
    for (qsizetype i = 0; i < sessions.size(); ++i)
        QCOMPARE(rounds.after(sessions[i]) == CleanRounds::Next::End, i == sessions.size() - 1);
    QCOMPARE(rounds.outcome().emptiedFolder, folder);
    if (!text.isEmpty())
        QCOMPARE(rounds.outcome().boxText, text);
}

// Runs without a GUI application: boxes are only compared as data here, never shown.
QTEST_GUILESS_MAIN(TestCleanRoundsPlan)
#include "tst_cleanrounds_plan.moc"
