// One decision over both targets of a clean, the whole mailbox and the messages chosen from its
// list: the same run of session endings gets the same kind of next step, the same retries and
// waits, and a last box that counts every session. Each row is played for both targets.

#include "clean/CleanRounds.h"

#include <QTest>
#include <malloc.h>

using namespace plsr;

namespace {

enum class Target { Mailbox, Chosen };

// One session's ending as a row gives it: the whole-mailbox and the chosen form are made from it.
struct Ending {
    CleanEnd end = CleanEnd::Deleted;
    qint32 marked = 0; // of the messages still to delete, the first `marked` ones
    bool quitConfirmed = true;
    bool connectionLost = false;
    const BoxText* box = nullptr; // the session's own box, for an ending that failed
    CleanRounds::Next next = CleanRounds::Next::Session;
};

struct Row {
    const char* name;
    qint32 messages; // in the mailbox, and all of them chosen
    qint32 batchSize;
    RoundsMode rounds;
    QList<Ending> sessions;
    CleanEnd end;
    QString box; // the rounds' box; empty: the last session's own
    qint32 removed;
};

using Next = CleanRounds::Next;

const BoxText* const NoBox = nullptr;

const QList<Row>& rows() {
    static const QList<Row> all{
        {"confirmed, then a check that finds them gone",
         3,
         0,
         RoundsMode::Auto,
         {{CleanEnd::Deleted, 3}, {CleanEnd::Counted, 0, false, false, NoBox, Next::End}},
         CleanEnd::Deleted,
         "ALL",
         3},
        {"Rounds=off with batches: every batch, counted over all",
         3,
         1,
         RoundsMode::Off,
         {{CleanEnd::Deleted, 1},
          {CleanEnd::Deleted, 1},
          {CleanEnd::Deleted, 1, true, false, NoBox, Next::End}},
         CleanEnd::Deleted,
         "ALL",
         3},
        {"batches, then the check",
         4,
         2,
         RoundsMode::Auto,
         {{CleanEnd::Deleted, 2},
          {CleanEnd::Deleted, 2},
          {CleanEnd::Counted, 0, false, false, NoBox, Next::End}},
         CleanEnd::Deleted,
         "ALL",
         4},
        {"a busy check after the clean is waited for",
         2,
         0,
         RoundsMode::Auto,
         {{CleanEnd::Deleted, 2},
          {CleanEnd::MailboxInUse, 0, false, false, &box::MailboxInUse, Next::Wait},
          {CleanEnd::Counted, 0, false, false, NoBox, Next::End}},
         CleanEnd::Deleted,
         "ALL",
         2},
        {"a busy later batch is waited for",
         2,
         1,
         RoundsMode::Off,
         {{CleanEnd::Deleted, 1},
          {CleanEnd::MailboxInUse, 0, false, false, &box::MailboxInUse, Next::Wait},
          {CleanEnd::Deleted, 1, true, false, NoBox, Next::End}},
         CleanEnd::Deleted,
         "ALL",
         2},
        {"a later batch's password refused keeps its line and says what was removed",
         3,
         1,
         RoundsMode::Auto,
         {{CleanEnd::Deleted, 1},
          {CleanEnd::PasswordRefused, 0, false, false, &box::InvalidPassword, Next::End}},
         CleanEnd::PasswordRefused,
         "Invalid password\n1 message(s) were removed for certain.",
         1},
        {"the check's connection refused keeps its line and says what was removed",
         2,
         0,
         RoundsMode::Auto,
         {{CleanEnd::Deleted, 2},
          {CleanEnd::SocketFailure, 0, false, true, &box::ConnectionRefused, Next::End}},
         CleanEnd::SocketFailure,
         "Connection refused !!\n2 message(s) were removed for certain.",
         2},
        {"a later batch lost at QUIT",
         3,
         1,
         RoundsMode::Off,
         {{CleanEnd::Deleted, 1}, {CleanEnd::DeletionNotConfirmed, 1, false, true, NoBox, Next::End}},
         CleanEnd::DeletionNotConfirmed,
         "Deletion not confirmed by server !!\n1 message(s) were removed for certain.",
         1},
        {"the first session refused: its own box, nothing more",
         2,
         1,
         RoundsMode::Auto,
         {{CleanEnd::PasswordRefused, 0, false, false, &box::InvalidPassword, Next::End}},
         CleanEnd::PasswordRefused,
         "",
         0},
    };
    return all;
}

// The session's outcome for the target. `done` messages were deleted by earlier sessions; the
// whole mailbox's STAT shows the rest, the chosen clean's later sessions find the rest by id.
CleanOutcome outcomeFor(Target target, const Ending& e, qint32 messages, qint32 done, bool check) {
    CleanOutcome o;
    o.end = e.end;
    o.count = messages - done;
    o.bytes = 100 * o.count;
    o.marked = e.marked;
    o.quitSent = e.end == CleanEnd::Deleted || e.end == CleanEnd::DeletionNotConfirmed;
    o.quitConfirmed = e.end == CleanEnd::Deleted && e.quitConfirmed;
    o.connectionLost = e.connectionLost;
    o.box = e.box;
    o.boxText = e.box ? e.box->toString() : QString();
    if (check) {
        o.count = 0;
        o.listed = UidlHashes();
        o.listed->finish();
        return o;
    }
    if (target == Target::Mailbox || (e.end != CleanEnd::Deleted && e.end != CleanEnd::DeletionNotConfirmed))
        return o;
    o.identitiesUsable = true;
    for (qint32 i = done; i < messages; ++i) {
        MessageSummary row;
        row.number = i - done + 1;
        row.uidl = QStringLiteral("id%1").arg(i);
        row.size = 100;
        o.deletedMessages.push_back(row);
        if (row.number <= e.marked)
            o.markedNumbers.append(row.number);
    }
    return o;
}

} // namespace

class TestCleanRoundsTargets : public QObject {
    Q_OBJECT
private slots:
    void oneDecisionForBothTargets_data();
    void oneDecisionForBothTargets();
    void betweenSessionsAChosenMessageCostsItsIdentity();
};

void TestCleanRoundsTargets::oneDecisionForBothTargets_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("target");
    for (qsizetype i = 0; i < rows().size(); ++i) {
        QTest::newRow(qPrintable(QStringLiteral("mailbox: %1").arg(rows()[i].name)))
            << int(i) << int(Target::Mailbox);
        QTest::newRow(qPrintable(QStringLiteral("chosen: %1").arg(rows()[i].name)))
            << int(i) << int(Target::Chosen);
    }
}

void TestCleanRoundsTargets::oneDecisionForBothTargets() {
    QFETCH(int, row);
    QFETCH(int, target);
    const Row& r = rows()[row];
    const Target t = Target(target);
    CleanRequest request;
    request.plan = t == Target::Chosen ? CleanPlan::Select : CleanPlan::DeleteAll;
    request.rounds = r.rounds;
    request.batchSize = r.batchSize;
    CleanRounds rounds;
    rounds.begin(request);
    qint32 done = 0;
    bool check = false;
    for (qsizetype i = 0; i < r.sessions.size(); ++i) {
        const Ending& e = r.sessions[i];
        const CleanOutcome o = outcomeFor(t, e, r.messages, done, check);
        const bool held = rounds.holds(o);
        const Next next = rounds.after(o);
        QCOMPARE(held, next != Next::End || rounds.box() != nullptr);
        QVERIFY2(next == e.next, qPrintable(QStringLiteral("session %1").arg(i + 1)));
        if (o.quitConfirmed)
            done += e.marked;
        if (next == Next::End)
            break;
        if (next == Next::Session) {
            check = rounds.request().plan == CleanPlan::Check;
            // Later batches need no go-ahead; the chosen ones go by the identities still to delete.
            if (!check)
                QCOMPARE(rounds.request().confirmation, Confirmation::AlreadyConfirmed);
            if (t == Target::Chosen && !check)
                QCOMPARE(rounds.request().chosen.size(), r.messages - done);
        }
    }
    const CleanOutcome& o = rounds.outcome();
    QCOMPARE(o.end, r.end);
    QCOMPARE(o.removed, r.removed);
    QString box = r.box;
    if (box == QLatin1String("ALL"))
        box =
            t == Target::Mailbox ? box::AllDeleted.toString() : box::ChosenDeleted.toString().arg(r.removed);
    if (box.isEmpty()) {
        QVERIFY(!rounds.box());
    } else {
        QVERIFY(rounds.box());
        QCOMPARE(o.boxText, box);
    }
    // A clean refused before its list was read chose nothing.
    if (t == Target::Chosen && r.sessions.front().end == CleanEnd::Deleted) {
        QCOMPARE(o.chosenLeft, r.messages - r.removed);
        QCOMPARE(qint32(o.deletedMessages.size()), r.removed);
    }
}

void TestCleanRoundsTargets::betweenSessionsAChosenMessageCostsItsIdentity() {
    // A hundred thousand chosen messages with what a list shows of them, in batches: once the
    // first session's rows are gone, the rounds keep each one's identity and no more (its id, as
    // long as Dovecot's, is the most of it): at most about a hundred bytes a message.
    // PLSR_CHOSEN_MESSAGES=1000000 measures a million.
    const qint32 Count = qEnvironmentVariableIsSet("PLSR_CHOSEN_MESSAGES")
                             ? qEnvironmentVariableIntValue("PLSR_CHOSEN_MESSAGES")
                             : 100000;
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd); // large arrays are mapped apart
    };
    const qint64 before = heap();
    CleanRounds rounds;
    {
        CleanOutcome first;
        first.end = CleanEnd::Deleted;
        first.quitConfirmed = true;
        first.identitiesUsable = true;
        first.count = Count;
        first.marked = Count / 2;
        for (qint32 i = 0; i < Count; ++i) {
            MessageSummary m;
            m.number = i + 1;
            m.uidl = QStringLiteral("%1.M123456P7890").arg(i, 10, 10, QLatin1Char('0'));
            m.size = 4000;
            m.headerRead = true;
            m.from = QStringLiteral("Sender Name <sender%1@example.org>").arg(i);
            m.subject = QStringLiteral("A subject of some forty characters, number %1").arg(i);
            m.date = QDateTime::currentDateTimeUtc();
            first.deletedMessages.push_back(m);
            if (i < Count / 2)
                first.markedNumbers.append(i + 1);
        }
        if (heap() - before < qint64(Count) * 100)
            QSKIP("this allocator does not say what it holds");
        CleanRequest request;
        request.plan = CleanPlan::Select;
        request.batchSize = Count / 2;
        request.keepShownFields = false;
        rounds.begin(request);
        QCOMPARE(rounds.after(first), Next::Session);
    }
    const double perMessage = double(heap() - before) / Count;
    qInfo("%.1f bytes a chosen message", perMessage);
    QVERIFY2(perMessage <= 100, qPrintable(QString::number(perMessage)));
    QCOMPARE(rounds.request().chosen.size(), Count / 2);
}

QTEST_GUILESS_MAIN(TestCleanRoundsTargets)
#include "tst_cleanrounds_targets.moc"
