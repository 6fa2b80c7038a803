// How a clean ends when the connection goes: before QUIT's answer the deletions are in doubt and
// the user must hear so; and while a box is open, a hang-up changes the way out only where the
// dialogue had not chosen one yet.

#include "clean/CleanFixture.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString NotConfirmed = QStringLiteral("error Deletion not confirmed by server !!");

// How the server goes away: 0 a normal close, otherwise the socket error it fails with.
void goAway(CleanFixture& f, int how) {
    if (how == 0)
        f.serverCloses();
    else
        f.connectionFails(how);
}

} // namespace

class TestCleanEnd : public QObject {
    Q_OBJECT
private slots:
    void quitUnanswered_data();
    void quitUnanswered();
    void hangUpDuringEachBox_data();
    void hangUpDuringEachBox();
    void serverCloseBeforeTheEndSaysSo();
    void serverCloseWhileIdleIsIgnored();
    void noGreetingAtAllNamesImplicitTls_data();
    void noGreetingAtAllNamesImplicitTls();
};

void TestCleanEnd::noGreetingAtAllNamesImplicitTls_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QByteArray>("came"); // before the deadline passed
    QTest::addColumn<QString>("box");
    const QString plain = QStringLiteral("error The server did not answer in time !!");
    QTest::newRow("connected, then not a byte")
        << true << QByteArray()
        << plain + "\nNo greeting came. A port that expects TLS from the start, such as "
                   "995, needs Security=tls in plsr.ini.";
    // A server that greets, if slowly, or hangs mid-dialogue, is no TLS port.
    QTest::newRow("half a greeting") << true << QByteArray("+OK rea") << plain;
    QTest::newRow("a greeting, then silence") << true << QByteArray("+OK ready\r\n") << plain;
    // The connect deadline: there was no connection to be silent on.
    QTest::newRow("never connected") << false << QByteArray() << plain;
}

void TestCleanEnd::noGreetingAtAllNamesImplicitTls() {
    QFETCH(bool, connected);
    QFETCH(QByteArray, came);
    CleanFixture f(false);
    if (connected)
        f.startConnected();
    else
        f.engine.btnCleanClick();
    if (!came.isEmpty())
        f.serverSays(came);
    f.connectionFails(wsa::TimedOut);
    QTEST(f.window.boxes.value(0), "box");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SocketFailure);
}

void TestCleanEnd::quitUnanswered_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("closed") << 0;
    QTest::newRow("reset") << int(wsa::ConnectionReset);
    QTest::newRow("deadline passed") << int(wsa::TimedOut);
    // A failure that would have its own box gets this one instead.
    QTest::newRow("failure with a box of its own") << int(wsa::ConnectionRefused);
}

void TestCleanEnd::quitUnanswered() {
    QFETCH(int, how);
    CleanFixture f(false);
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 2 20\r\n", "+OK\r\n", "+OK\r\n"});
    QCOMPARE(f.connection.commands().last(), QStringLiteral("QUIT"));
    QCOMPARE(f.window.status, QStringLiteral("Waiting for the server to remove the messages"));
    QVERIFY(f.window.boxes.isEmpty()); // nothing is claimed before the server answers
    f.window.log.clear();

    goAway(f, how);

    QCOMPARE(f.window.log, QStringList({"enable 1", "clear", NotConfirmed}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::DeletionNotConfirmed);
    QVERIFY(o.connectionLost);
    QVERIFY(!o.quitConfirmed);
    QCOMPARE(o.marked, 2);
    QCOMPARE(o.socketError.isEmpty(), how == 0);
    // A reply that comes after all is no longer awaited.
    f.serverSays(QuitAccepted);
    QCOMPARE(f.window.outcomes.size(), 1);
}

void TestCleanEnd::hangUpDuringEachBox_data() {
    QTest::addColumn<QByteArrayList>("replies"); // after the greeting
    QTest::addColumn<bool>("answer");            // to the confirmation, where it is asked
    QTest::addColumn<QString>("during");         // the box the server goes away in
    QTest::addColumn<int>("how");                // see goAway()
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<CleanEnd>("end");

    const QByteArrayList login{"-ERR\r\n", "+OK\r\n", "+OK\r\n"};
    const QString confirm = QStringLiteral("confirm Are you sure to empty 'bob' mailbox ?");
    const int reset = wsa::ConnectionReset;

    // The question has no way out yet: what happened meanwhile ends the clean once it is answered.
    QTest::newRow("confirmation, closed, Yes")
        << login + QByteArrayList{"+OK 2 20\r\n"} << true << "confirm" << 0
        << QStringList{confirm, "error Connection closed by server !!"} << CleanEnd::ServerClosed;
    QTest::newRow("confirmation, reset, Yes")
        << login + QByteArrayList{"+OK 2 20\r\n"} << true << "confirm" << reset
        << QStringList{confirm, "error Connection reset by server !!"} << CleanEnd::SocketFailure;
    QTest::newRow("confirmation, closed, No") << login + QByteArrayList{"+OK 2 20\r\n"} << false << "confirm"
                                              << 0 << QStringList{confirm} << CleanEnd::Declined;
    // The other boxes come with their way out chosen: one box, and that way out.
    QTest::newRow("invalid password, closed")
        << QByteArrayList{"-ERR\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"} << true << "error"
        << 0 << QStringList{"error Invalid password\n-ERR [AUTH] Authentication failed."}
        << CleanEnd::PasswordRefused;
    QTest::newRow("invalid password, reset")
        << QByteArrayList{"-ERR\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"} << true << "error"
        << reset << QStringList{"error Invalid password\n-ERR [AUTH] Authentication failed."}
        << CleanEnd::PasswordRefused;
    QTest::newRow("user refused, closed")
        << QByteArrayList{"-ERR\r\n", "-ERR no such user\r\n"} << true << "error" << 0
        << QStringList{"error Invalid POP3 account !!\n-ERR no such user"} << CleanEnd::UserRefused;
    QTest::newRow("already empty, closed")
        << login + QByteArrayList{"+OK 0 0\r\n"} << true << "information" << 0
        << QStringList{"information Mailbox already empty !!"} << CleanEnd::AlreadyEmpty;
    QTest::newRow("unexpected reply, reset")
        << login + QByteArrayList{"+OK x\r\n"} << true << "error" << reset
        << QStringList{"error Unexpected reply from server !!"} << CleanEnd::UnexpectedReply;
    // Servers close right after accepting QUIT: the final box stays the truth.
    QTest::newRow("all deleted, closed")
        << login + QByteArrayList{"+OK 1 1\r\n", "+OK\r\n", QuitAccepted} << true << "information" << 0
        << QStringList{confirm, "information All message(s) have been deleted."} << CleanEnd::Deleted;
    QTest::newRow("some not deleted, reset")
        << login + QByteArrayList{"+OK 1 1\r\n", "-ERR\r\n", QuitAccepted} << true << "error" << reset
        << QStringList{confirm, "error 1 of 1 message(s) could not be deleted !!"} << CleanEnd::Deleted;
    QTest::newRow("not confirmed, closed")
        << login + QByteArrayList{"+OK 1 1\r\n", "+OK\r\n", "-ERR busy\r\n"} << true << "error" << 0
        << QStringList{confirm, NotConfirmed} << CleanEnd::DeletionNotConfirmed;
}

void TestCleanEnd::hangUpDuringEachBox() {
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, answer);
    QFETCH(QString, during);
    QFETCH(int, how);
    QFETCH(QStringList, boxes);
    QFETCH(CleanEnd, end);

    CleanFixture f;
    f.window.confirmAnswers.enqueue(answer);
    bool hungUp = false;
    qsizetype sentBefore = 0;
    f.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(during) && !std::exchange(hungUp, true)) {
            sentBefore = f.connection.sent.size();
            goAway(f, how);
        }
    };
    f.startConnected();
    f.play(QByteArrayList{"+OK ready\r\n"} + replies);

    QVERIFY(hungUp);
    QCOMPARE(f.window.boxes, boxes);
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, end);
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
    QCOMPARE(f.connection.sent.size(), sentBefore); // nothing goes out after the hang-up
    if (end == CleanEnd::PasswordRefused)
        QCOMPARE(f.window.log.last(), QStringLiteral("focus password"));
}

void TestCleanEnd::serverCloseBeforeTheEndSaysSo() {
    CleanFixture f;
    f.startConnected();
    f.play(loginReplies());
    f.window.log.clear();
    f.serverCloses();
    QCOMPARE(f.window.log, QStringList({"enable 1", "clear", "error Connection closed by server !!"}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.connection.commands().last(), QStringLiteral("STAT"));
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::ServerClosed);
}

void TestCleanEnd::serverCloseWhileIdleIsIgnored() {
    CleanFixture f;
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 0 0\r\n"});
    f.engine.wsSockDisconnect();
    QCOMPARE(f.window.boxes, QStringList{"information Mailbox already empty !!"});
    QCOMPARE(f.window.outcomes.size(), 1);
}

QTEST_APPLESS_MAIN(TestCleanEnd)
#include "tst_cleanend.moc"
