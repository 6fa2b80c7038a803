// The POP3 dialogue, played against a fake connection: which commands go out, what the status line
// and the boxes say, what outcome the window is told, and how each way out leaves the connection.

#include "clean/CleanFixture.h"
#include "clean/ReplyDeadline.h"
#include "clean/ReplyFramer.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Feeds server replies to the engine through CleanFixture and compares everything that comes out.
// startConnected() brings the clean to the point where the greeting is awaited; from there each
// complete reply line runs one step, which sends the next command or ends the clean. Any end puts
// Step back to AwaitGreeting, closes the connection, frees the button and gives the window one
// outcome. Further tests cover how replies are cut into reads, how long a line may be and how long
// each reply is waited for.
class TestDialogue : public QObject {
    Q_OBJECT
private slots:
    void waysThrough_data();
    void waysThrough();
    void statusLineFollowsEveryStep();
    void splitAnywhereGivesTheSameDialogue_data();
    void splitAnywhereGivesTheSameDialogue();
    void partialLineRunsNoStep();
    void overlongLineEndsTheClean();
    void replyDeadlines();
    void quitDeadlineGrowsWithTheMessagesMarked();
    void stepOutsideRangeDoesNothing();
};

void TestDialogue::waysThrough_data() {
    QTest::addColumn<bool>("confirm");
    // Answers to the confirmation box, in order; rows where no question is asked leave this empty.
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QByteArrayList>("replies"); // after the login
    QTest::addColumn<QStringList>("commands");   // after "STAT"
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<int>("marked");
    QTest::addColumn<int>("refused");

    const QString confirmBob = QStringLiteral("confirm Are you sure to empty 'bob' mailbox ?");
    const QString allDeleted = QStringLiteral("information All message(s) have been deleted.");
    const QString unexpected = QStringLiteral("error Unexpected reply from server !!");
    const QString notConfirmed = QStringLiteral("error Deletion not confirmed by server !!");
    const QByteArray ok = "+OK\r\n";

    QTest::newRow("one message, confirmed")
        << true << QList<bool>{true}
        << QByteArrayList{"+OK 1 500\r\n", "+OK Marked to be deleted.\r\n", QuitAccepted}
        << QStringList{"DELE 1", "QUIT"} << QStringList{confirmBob, allDeleted} << QString()
        << CleanEnd::Deleted << 1 << 0;
    QTest::newRow("three messages, no confirmation asked")
        << false << QList<bool>{} << QByteArrayList{"+OK 3 3000\r\n", ok, ok, ok, QuitAccepted}
        << QStringList{"DELE 1", "DELE 2", "DELE 3", "QUIT"} << QStringList{allDeleted} << QString()
        << CleanEnd::Deleted << 3 << 0;
    // A refusal does not stop the run: DELE 3 still goes out, as message numbers do not shift
    // within a POP3 session. The end is Deleted because QUIT was confirmed, and the box reports
    // the 1 of 3.
    QTest::newRow("a refused DELE still counts and is reported")
        << false << QList<bool>{}
        << QByteArrayList{"+OK 3 30\r\n", ok, "-ERR Message is deleted already.\r\n", ok, QuitAccepted}
        << QStringList{"DELE 1", "DELE 2", "DELE 3", "QUIT"}
        << QStringList{"error 1 of 3 message(s) could not be deleted !!"} << QString() << CleanEnd::Deleted
        << 2 << 1;
    // QUIT is sent even with nothing marked, and its +OK still makes the end Deleted; marked 0 and
    // refused 2 tell the real result.
    QTest::newRow("every DELE refused")
        << false << QList<bool>{} << QByteArrayList{"+OK 2 20\r\n", "-ERR\r\n", "-ERR\r\n", QuitAccepted}
        << QStringList{"DELE 1", "DELE 2", "QUIT"}
        << QStringList{"error 2 of 2 message(s) could not be deleted !!"} << QString() << CleanEnd::Deleted
        << 0 << 2;
    // The DELE was accepted, so marked is 1, but without a +OK to QUIT the removal is not claimed.
    // The server's own words stay in the status line.
    QTest::newRow("QUIT refused") << false << QList<bool>{}
                                  << QByteArrayList{"+OK 1 10\r\n", ok,
                                                    "-ERR [SYS/TEMP] Unable to remove.\r\n"}
                                  << QStringList{"DELE 1", "QUIT"} << QStringList{notConfirmed}
                                  << "-ERR [SYS/TEMP] Unable to remove." << CleanEnd::DeletionNotConfirmed
                                  << 1 << 0;
    QTest::newRow("QUIT answered neither + nor -")
        << false << QList<bool>{} << QByteArrayList{"+OK 1 10\r\n", ok, "* BYE\r\n"}
        << QStringList{"DELE 1", "QUIT"} << QStringList{notConfirmed} << "* BYE"
        << CleanEnd::DeletionNotConfirmed << 1 << 0;
    // A refusal by the user sends neither DELE nor QUIT: the connection is closed straight after
    // STAT.
    QTest::newRow("declined") << true << QList<bool>{false} << QByteArrayList{"+OK 2 3210\r\n"}
                              << QStringList{} << QStringList{confirmBob}
                              << "2 message(s) detected, total 3210 byte(s)" << CleanEnd::Declined << 0 << 0;
    // The text shows "02" as the server wrote it, while the outcome's count is the number.
    QTest::newRow("count text shown as sent")
        << true << QList<bool>{false} << QByteArrayList{"+OK 02 100\r\n"} << QStringList{}
        << QStringList{confirmBob} << "02 message(s) detected, total 100 byte(s)" << CleanEnd::Declined << 0
        << 0;
    // Confirmation is switched on, yet no question comes up, because an empty mailbox is found
    // first.
    QTest::newRow("empty mailbox") << true << QList<bool>{} << QByteArrayList{"+OK 0 0\r\n"} << QStringList{}
                                   << QStringList{"information Mailbox already empty !!"}
                                   << "0 message(s) detected, total 0 byte(s)" << CleanEnd::AlreadyEmpty << 0
                                   << 0;
    QTest::newRow("STAT refused") << true << QList<bool>{}
                                  << QByteArrayList{"-ERR Disconnected for inactivity.\r\n"} << QStringList{}
                                  << QStringList{unexpected} << "-ERR Disconnected for inactivity."
                                  << CleanEnd::UnexpectedReply << 0 << 0;
    // Figures that are not the mailbox's delete nothing.
    QTest::newRow("STAT reply without +OK")
        << true << QList<bool>{} << QByteArrayList{"garbage 3 0\r\n"} << QStringList{}
        << QStringList{unexpected} << "garbage 3 0" << CleanEnd::UnexpectedReply << 0 << 0;
    QTest::newRow("STAT reply with a negative size")
        << true << QList<bool>{} << QByteArrayList{"+OK 3 -5\r\n"} << QStringList{} << QStringList{unexpected}
        << "+OK 3 -5" << CleanEnd::UnexpectedReply << 0 << 0;
    // A bare LF is enough for the line to be read and shown, but not for its figures to be acted
    // on: STAT must end in CR LF before anything is deleted.
    QTest::newRow("STAT reply ending in LF alone")
        << true << QList<bool>{} << QByteArrayList{"+OK 2 3210\n"} << QStringList{} << QStringList{unexpected}
        << "+OK 2 3210" << CleanEnd::UnexpectedReply << 0 << 0;
}

void TestDialogue::waysThrough() {
    QFETCH(bool, confirm);
    QFETCH(QList<bool>, answers);
    QFETCH(QByteArrayList, replies);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    QFETCH(CleanEnd, end);
    QFETCH(int, marked);
    QFETCH(int, refused);

    CleanFixture f(confirm);
    for (bool a : answers)
        f.window.confirmAnswers.enqueue(a);
    f.startConnected();
    f.play(loginReplies() + replies);

    // Compares the whole list, so a command too many fails as well as one missing.
    QCOMPARE(f.connection.commands(), LoginCommands + commands);
    QCOMPARE(f.window.boxes, boxes);
    QCOMPARE(f.window.status, status);
    // Every way out closes at once: after QUIT's reply there is nothing left to deliver, and
    // before it nothing may be.
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);

    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, end);
    QCOMPARE(o.marked, marked);
    QCOMPARE(o.refused, refused);
    // Of all the endings in the table, Deleted is the one that has a confirmed QUIT behind it.
    QCOMPARE(o.quitConfirmed, end == CleanEnd::Deleted);
    QCOMPARE(o.count, f.state.MsgCount);
    // The outcome keeps the last reply of the session without its line end, whichever command it
    // answered.
    QCOMPARE(o.serverReply, QString::fromUtf8(replies.last()).remove(u'\r').remove(u'\n'));
    // Drops the first word, the kind of box, so "error X" is compared as "X".
    const QString lastBox = boxes.isEmpty() ? QString() : boxes.last().section(u' ', 1);
    // The question is not an ending box: a declined clean has a last box in the log but no
    // boxText.
    QCOMPARE(o.boxText, lastBox.startsWith(QLatin1String("Are you sure")) ? QString() : lastBox);
}

void TestDialogue::statusLineFollowsEveryStep() {
    CleanFixture f(false);
    f.startConnected();
    // The total of 3000000000 bytes is above 2147483647, the largest 32-bit signed value, so a
    // narrower type anywhere on the way would show a wrong figure.
    f.play(loginReplies() + QByteArrayList{"+OK 2 3000000000\r\n", "+OK\r\n", "+OK\r\n", QuitAccepted});
    // HELO may be refused without harm: USER follows all the same. The password appears as stars
    // in the status line.
    QCOMPARE(f.window.statusTexts(), QStringList({
                                         "Finding mailhost",
                                         "Finding mailhost",
                                         "Connecting to mailhost",
                                         "Connected to 127.0.0.1",
                                         "+OK POP3 ready",
                                         "HELO bob",
                                         "-ERR Unknown command.",
                                         "USER bob",
                                         "+OK",
                                         "PASS *****",
                                         "+OK Logged in.",
                                         "STAT",
                                         "2 message(s) detected, total 3000000000 byte(s)",
                                         "Deleting message 1",
                                         "Message 1 deleted",
                                         "Deleting message 2",
                                         "Message 2 deleted",
                                         "Waiting for the server to remove the messages",
                                         "+OK Logging out.",
                                     }));
    // The final box follows the server's answer to QUIT; then the button and the cleared line.
    const qsizetype box = f.window.log.indexOf("information All message(s) have been deleted.");
    QVERIFY(box >= 0);
    // Reads to the end of the log, so nothing may come after "clear".
    QCOMPARE(f.window.log.mid(box - 1),
             QStringList({"status +OK Logging out.", "information All message(s) have been deleted.",
                          "enable 1", "clear"}));
    using Progress = QList<std::pair<qint32, qint32>>;
    // One pair per message, its number and the total, then a pair of zeros to reset the display.
    QCOMPARE(f.window.progress, Progress({{1, 2}, {2, 2}, {0, 0}}));
    QCOMPARE(f.state.MsgBytes, Q_INT64_C(3000000000));
    QCOMPARE(f.window.outcomes[0].bytes, Q_INT64_C(3000000000));
}

void TestDialogue::splitAnywhereGivesTheSameDialogue_data() {
    QTest::addColumn<int>("chunk"); // bytes per read; 0 = each reply in one read
    // Small sizes split between CR and LF: with 2 bytes a read, "+OK" and its line end arrive as
    // "+O", "K" with CR, then LF alone.
    for (int chunk : {0, 1, 2, 3, 5, 7, 13})
        QTest::newRow(qPrintable(QStringLiteral("chunk %1").arg(chunk))) << chunk;
}

void TestDialogue::splitAnywhereGivesTheSameDialogue() {
    QFETCH(int, chunk);
    CleanFixture f(false);
    f.startConnected();
    for (const QByteArray& reply :
         loginReplies() + QByteArrayList{"+OK 2 3210\r\n", "+OK\r\n", "+OK\r\n", QuitAccepted}) {
        // For chunk 0 the step is the length of the reply, so the loop below runs once. Each reply
        // is cut on its own, so a read never spans two of them.
        const qsizetype step = chunk > 0 ? chunk : reply.size();
        for (qsizetype i = 0; i < reply.size(); i += step)
            f.serverSays(reply.mid(i, step));
    }
    QCOMPARE(f.connection.commands(), LoginCommands + QStringList({"DELE 1", "DELE 2", "QUIT"}));
    QCOMPARE(f.window.boxes, QStringList{"information All message(s) have been deleted."});
}

void TestDialogue::partialLineRunsNoStep() {
    CleanFixture f;
    f.startConnected();
    f.serverSays("+OK POP3 re");
    // An empty read must neither complete the line nor drop what is already held.
    f.serverSays("");
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    f.serverSays("ady\r\n");
    QCOMPARE(f.connection.commands(), QStringList{"HELO bob"});
    const QStringList shown = f.window.statusTexts();
    // The status after the connection is the joined line, so the first half was not shown on its
    // own.
    QCOMPARE(shown.at(shown.indexOf(QStringLiteral("Connected to 127.0.0.1")) + 1), QStringLiteral("+OK POP3 ready"));
}

void TestDialogue::overlongLineEndsTheClean() {
    CleanFixture f;
    f.startConnected();
    // A server that sends without ever ending the line would otherwise make the buffer grow
    // without limit.
    f.serverSays("+OK " + QByteArray(5000, 'x')); // no line end yet: must not wait for one
    QCOMPARE(f.window.boxes, QStringList{"error Unexpected reply from server !!"});
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
    QCOMPARE(f.window.status, QString()); // not "Connected to ..." over a closed connection
    // Sets this ending apart from other unexpected replies, which give the same box.
    QVERIFY(f.window.outcomes[0].replyTooLong);

    CleanFixture g;
    g.startConnected();
    // Adds up to the limit: 4 bytes of "+OK ", MaxLineBytes - 6 of filler and 2 for the line end.
    // The line end therefore counts, and a line of just this length is still accepted.
    g.serverSays("+OK " + QByteArray(ReplyFramer::MaxLineBytes - 6, 'x') + "\r\n"); // exactly the limit
    QCOMPARE(g.connection.commands(), QStringList{"HELO bob"});
}

void TestDialogue::replyDeadlines() {
    CleanFixture f(false);
    f.startConnected();
    QCOMPARE(f.connection.log, QStringList({"open", "expect"})); // the greeting is awaited
    f.connection.log.clear();
    f.serverSays("+OK ready\r\n");
    // A whole reply first stops the running wait, then the command it leads to starts a new one.
    QCOMPARE(f.connection.log, QStringList({"arrived", "expect"}));
    f.connection.log.clear();
    f.serverSays("-ERR Unknown");
    QVERIFY(f.connection.log.isEmpty()); // a partial reply does not hold the deadline off
    // The first entry completes the HELO reply begun above. With it there are nine waits:
    // greeting, HELO, USER, PASS, STAT, three DELE and QUIT. Two of the three messages are marked,
    // so the last wait is 60000 + 2.
    f.play({" command.\r\n", "+OK\r\n", "+OK\r\n", "+OK 3 30\r\n", "+OK\r\n", "-ERR\r\n", "+OK\r\n"});
    // A minute for each reply; QUIT waits longer, by the messages marked (the refused one is not
    // removed).
    QCOMPARE(f.connection.deadlines,
             QList<int>({60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000, 60002}));
}

void TestDialogue::quitDeadlineGrowsWithTheMessagesMarked() {
    QCOMPARE(quitDeadlineMs(0), 60000);
    // One millisecond is added for each marked message: 60000 + 1000 = 61000.
    QCOMPARE(quitDeadlineMs(1000), 61000);
    QCOMPARE(quitDeadlineMs(100000), 160000);
    // 2147483647 + 60000 does not fit in an int. The result is held at the maximum; a wrapped,
    // negative wait would run out at once.
    QCOMPARE(quitDeadlineMs(std::numeric_limits<qint32>::max()), std::numeric_limits<int>::max());
}

void TestDialogue::stepOutsideRangeDoesNothing() {
    CleanFixture f;
    f.startConnected();
    // Puts the dialogue at a step that does not exist. The reply is taken in without sending a
    // command, and Step is left at 99 rather than reset.
    f.state.Step = 99;
    f.serverSays("+OK\r\n");
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.state.Step, 99);
}

QTEST_APPLESS_MAIN(TestDialogue)
#include "tst_dialogue.moc"
