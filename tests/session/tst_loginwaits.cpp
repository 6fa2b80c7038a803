// A login refused as busy after the first session of a clean in rounds: "[IN-USE]" and
// "[LOGIN-DELAY]" are waited out and the same session is tried again, a few times, and then
// named in their own box with what the rounds removed for certain. The scripted server plays
// each session its own script; the clock does not make the test wait.

#include "e2e/CleanRig.h"
#include "support/InstantClock.h"
#include "support/ScriptedPop3Server.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// The script stops right after PASS, so the caller chooses the answer to the password: a refusal,
// or "+OK" and a dialogue. HELO is answered "-ERR" and the client is expected to go on with USER.
ScriptedPop3Server& greetAndUser(ScriptedPop3Server& s) {
    return s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR")
        .expectLine("USER bob")
        .send("+OK")
        .expectLine("PASS pw");
}

ScriptedPop3Server& refusedLogin(ScriptedPop3Server& s, const QByteArray& reply) {
    return greetAndUser(s).send(reply).stall().nextSession();
}

// One deleting session: STAT reports `count` messages and each is deleted by number from 1, so a
// count of 2 expects DELE 1, DELE 2 and QUIT.
ScriptedPop3Server& round(ScriptedPop3Server& s, int count) {
    greetAndUser(s).send("+OK").expectLine("STAT").send("+OK " + QByteArray::number(count) + " 300");
    for (int no = 1; no <= count; ++no)
        s.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    // POP3 removes marked messages only once QUIT is given, so a round has to end with it, unlike
    // a check.
    return s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

// A check after the login; `capability` is listed besides UIDL.
ScriptedPop3Server& check(ScriptedPop3Server& s, int count, const QByteArray& capability = {}) {
    greetAndUser(s).send("+OK").expectLine("CAPA").send("+OK").send("UIDL");
    if (!capability.isEmpty())
        s.send(capability);
    s.send(".").expectLine("STAT").send("+OK " + QByteArray::number(count) + ' ' +
                                        QByteArray::number(count * 100));
    // An empty mailbox ends the dialogue at STAT, and a UIDL sent then would not match the script.
    // With a count of 1 the list is "1 new1", the same in each check, so a second look finds the
    // same message.
    if (count > 0) {
        s.expectLine("UIDL").send("+OK");
        for (int no = 1; no <= count; ++no)
            s.send(QByteArray::number(no) + " new" + QByteArray::number(no));
        s.send(".");
    }
    return s.stall().nextSession();
}

// The tests read the record after the clock has been handed to the session. Members are destroyed
// in reverse order, so `clean`, and the clock with it, goes before the record; keep `clock`
// declared first.
struct Rig {
    InstantClock::Record clock;
    std::unique_ptr<CleanRig> clean;
};

// Call it after listen(), since the server's port goes into the settings.
std::unique_ptr<Rig> rigFor(const ScriptedPop3Server& server) {
    auto rig = std::make_unique<Rig>();
    rig->clean = std::make_unique<CleanRig>(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"),
                                            server.port(), false);
    // SecurityMode::Auto would send CAPA before HELO, which these scripts do not expect.
    rig->clean->state.Security = SecurityMode::None;
    rig->clean->state.Pipelining = PipeliningMode::Off;
    // Without rounds no check would follow the first session, and there would be no later login to
    // refuse.
    rig->clean->state.Rounds = RoundsMode::Auto;
    rig->clean->session.setClock(std::make_unique<InstantClock>(rig->clock));
    return rig;
}

QString waiting(qint32 seconds) {
    return QStringLiteral("Waiting %1 s before logging in again").arg(seconds);
}

} // namespace

class TestLoginWaits : public QObject {
    Q_OBJECT
private slots:
    void busyLaterLoginsAreWaitedOut_data();
    void busyLaterLoginsAreWaitedOut();
    void listedDelayIsWaitedBeforeTheLogin_data();
    void listedDelayIsWaitedBeforeTheLogin();
    void busyAfterTheLastRetryIsNamed_data();
    void busyAfterTheLastRetryIsNamed();
    void givingUpDuringAWaitEndsTheClean();
};

void TestLoginWaits::busyLaterLoginsAreWaitedOut_data() {
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("seconds");
    QTest::newRow("in use at the check") << QByteArray("-ERR [IN-USE] locked") << 1 << 30;
    // Three refusals are the most that are waited out; a fourth ends the clean, as
    // busyAfterTheLastRetryIsNamed shows.
    QTest::newRow("in use, the last retry") << QByteArray("-ERR [IN-USE] locked") << 3 << 30;
    // The delay the code implies, waited out in full and a second more.
    QTest::newRow("login delay, none listed") << QByteArray("-ERR [LOGIN-DELAY] too soon") << 2 << 301;
}

// The script is one round, the refusals, then a check that finds the mailbox empty. Three refusals
// thus make five sessions and waits of 30, 30 and 30 s.
void TestLoginWaits::busyLaterLoginsAreWaitedOut() {
    QFETCH(QByteArray, refusal);
    QFETCH(int, refusals);
    QFETCH(int, seconds);
    ScriptedPop3Server server;
    round(server, 2);
    for (int i = 0; i < refusals; ++i)
        refusedLogin(server, refusal);
    check(server, 0);
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));

    // The parentheses matter: they build `refusals` copies of `seconds`, so 2 and 301 give {301,
    // 301}, where braces would give {2, 301}.
    QCOMPARE(rig->clock.waits, QList<qint32>(refusals, seconds));
    const WindowDouble& window = rig->clean->window;
    QCOMPARE(window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList statuses = window.statusTexts();
    // Counting down to the login, once for each refusal.
    QCOMPARE(statuses.count(waiting(seconds)), refusals);
    QCOMPARE(statuses.count(waiting(1)), refusals);
    // indexOf finds the first of each text, so this checks the order within the first countdown
    // only.
    QVERIFY(statuses.indexOf(waiting(seconds)) < statuses.indexOf(waiting(1)));
    // Enabled once in the whole clean, so no refusal or wait in between does it early.
    QCOMPARE(window.log.count(QStringLiteral("enable 1")), 1);
    QCOMPARE(window.outcomes.size(), 1);
    QCOMPARE(window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(window.outcomes[0].removed, 2);
}

void TestLoginWaits::listedDelayIsWaitedBeforeTheLogin_data() {
    QTest::addColumn<QByteArray>("listed");
    QTest::addColumn<QList<qint32>>("waits");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("end");
    // The check lists the delay and finds a new message: it looks again, a round deletes it and
    // a last check finds none, each login after the delay and a second, none refused.
    QTest::newRow("120 s") << QByteArray("LOGIN-DELAY 120") << QList<qint32>{121, 121, 121}
                           << "information All message(s) have been deleted." << int(CleanEnd::Deleted);
    // The largest qint32: adding the extra second would overflow it. No wait is expected, and the
    // clean ends at once with its own box.
    QTest::newRow("longer than any wait")
        << QByteArray("LOGIN-DELAY 2147483647") << QList<qint32>{}
        << "error The server asks to wait before logging in again !!\n"
           "It asks for 2147483647 s between logins, longer than this clean "
           "waits.\n2 message(s) were removed for certain."
        << int(CleanEnd::LoginDelay);
}

void TestLoginWaits::listedDelayIsWaitedBeforeTheLogin() {
    QFETCH(QByteArray, listed);
    QFETCH(QList<qint32>, waits);
    QFETCH(QString, box);
    QFETCH(int, end);
    ScriptedPop3Server server;
    round(server, 2);
    check(server, 1, listed);
    // An empty list of waits marks the row that gives up, whose script ends with the first check.
    if (!waits.isEmpty()) {
        check(server, 1, listed);
        round(server, 1);
        check(server, 0, listed);
    }
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    // Round, check, second look, round and last check make 5. Only the last three logins wait,
    // because the delay is not known until the first check lists it.
    QCOMPARE(server.sessionCount(), waits.isEmpty() ? 2 : 5);
    QCOMPARE(rig->clock.waits, waits);
    const WindowDouble& window = rig->clean->window;
    QCOMPARE(window.boxes, QStringList{box});
    QCOMPARE(window.outcomes.size(), 1);
    QCOMPARE(window.outcomes[0].end, CleanEnd(end));
    // The first round removes 2 and the second 1. When the clean gives up, the message the check
    // found is still there and is not counted.
    QCOMPARE(window.outcomes[0].removed, waits.isEmpty() ? 2 : 3);
}

void TestLoginWaits::busyAfterTheLastRetryIsNamed_data() {
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("box");
    QTest::newRow("in use") << QByteArray("-ERR [IN-USE] locked") << int(CleanEnd::MailboxInUse)
                            << "error The mailbox is in use by another program !!\n-ERR [IN-USE] locked\n"
                               "2 message(s) were removed for certain.";
    QTest::newRow("login delay") << QByteArray("-ERR [LOGIN-DELAY] too soon") << int(CleanEnd::LoginDelay)
                                 << "error The server asks to wait before logging in again !!\n"
                                    "-ERR [LOGIN-DELAY] too soon\n2 message(s) were removed for certain.";
}

void TestLoginWaits::busyAfterTheLastRetryIsNamed() {
    QFETCH(QByteArray, refusal);
    QFETCH(int, end);
    QFETCH(QString, box);
    ScriptedPop3Server server;
    round(server, 2);
    // The first try and three retries: with the round that makes 5 sessions but only 3 waits, as
    // the fourth refusal is not waited out.
    for (int i = 0; i < 4; ++i)
        refusedLogin(server, refusal);
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    QVERIFY(rig->clean->clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(server.sessionCount(), 5);
    QCOMPARE(rig->clock.waits.size(), 3);
    const WindowDouble& window = rig->clean->window;
    QCOMPARE(window.boxes, QStringList{box});
    QCOMPARE(window.outcomes.size(), 1);
    QCOMPARE(window.outcomes[0].end, CleanEnd(end));
    QCOMPARE(window.outcomes[0].removed, 2);
    QVERIFY(window.cleanEnabled);
}

void TestLoginWaits::givingUpDuringAWaitEndsTheClean() {
    ScriptedPop3Server server;
    round(server, 2);
    refusedLogin(server, "-ERR [IN-USE] locked");
    // Not meant to be reached: it gives a login made after the abandon a session to play, which
    // would raise the session count to 3.
    check(server, 0);
    QVERIFY(server.listen());
    const auto rig = rigFor(server);
    // Set before the start, so that the wait stays pending in `held` instead of finishing at once
    // and the test can act in the middle of it.
    rig->clock.hold = true;
    CleanRig& clean = *rig->clean;
    clean.session.start();
    QVERIFY(QTest::qWaitFor([&] { return bool(rig->clock.held); }, 20000));
    clean.session.abandon();
    QVERIFY(!rig->clock.held); // the wait is over: no later login
    // No event loop runs between abandon() and this line, so the outcome has to be reported from
    // inside that call.
    QCOMPARE(clean.window.outcomes.size(), 1);
    QCOMPARE(clean.window.outcomes[0].end, CleanEnd::Abandoned);
    QCOMPARE(clean.window.outcomes[0].removed, 2);
    QVERIFY(clean.window.boxes.isEmpty());
    QVERIFY(clean.window.cleanEnabled);
    // Runs the event loop for a while, so that a stray login would have time to connect before the
    // sessions are counted.
    QTest::qWait(100);
    QCOMPARE(server.sessionCount(), 2);
}

QTEST_GUILESS_MAIN(TestLoginWaits)
#include "tst_loginwaits.moc"
