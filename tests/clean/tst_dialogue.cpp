// The POP3 dialogue, played against a fake connection: which commands go out, what the status line
// and the boxes say, and how each way out leaves the connection.

#include "clean/CleanFixture.h"
#include "clean/ReplyFramer.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestDialogue : public QObject {
    Q_OBJECT
private slots:
    void waysThrough_data();
    void waysThrough();
    void statusLineFollowsEveryStep();
    void wrongPassword();
    void splitAnywhereGivesTheSameDialogue_data();
    void splitAnywhereGivesTheSameDialogue();
    void partialLineRunsNoStep();
    void overlongLineEndsTheClean();
    void serverCloseEndsTheClean();
    void serverCloseWhileIdleIsIgnored();
    void serverCloseDuringFinalBoxSendsNoQuit();
    void bytesDuringConfirmationWaitForTheStep();
    void replyDeadlineArmedWhileAReplyIsOutstanding();
    void stepOutsideRangeDoesNothing();
};

void TestDialogue::waysThrough_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QByteArrayList>("replies"); // after the login
    QTest::addColumn<QStringList>("commands");   // after "STAT"
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("connectionEnd");

    const QString confirmBob = QStringLiteral("confirm Are you sure to empty 'bob' mailbox ?");
    const QString allDeleted = QStringLiteral("information All message(s) have been deleted.");
    const QString unexpected = QStringLiteral("error Unexpected reply from server !!");

    QTest::newRow("one message, confirmed")
        << true << QList<bool>{true} << QByteArrayList{"+OK 1 500\r\n", "+OK Marked to be deleted.\r\n"}
        << QStringList{"DELE 1", "QUIT"} << QStringList{confirmBob, allDeleted} << QString() << "deactivate";
    QTest::newRow("three messages, no confirmation asked")
        << false << QList<bool>{} << QByteArrayList{"+OK 3 3000\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n"}
        << QStringList{"DELE 1", "DELE 2", "DELE 3", "QUIT"} << QStringList{allDeleted} << QString()
        << "deactivate";
    QTest::newRow("declined") << true << QList<bool>{false} << QByteArrayList{"+OK 2 3210\r\n"}
                              << QStringList{} << QStringList{confirmBob}
                              << "2 message(s) detected, total 3210 byte(s)"
                              << "close";
    QTest::newRow("count text shown as sent")
        << true << QList<bool>{false} << QByteArrayList{"+OK 02 100\r\n"} << QStringList{}
        << QStringList{confirmBob} << "02 message(s) detected, total 100 byte(s)"
        << "close";
    QTest::newRow("empty mailbox") << true << QList<bool>{} << QByteArrayList{"+OK 0 0\r\n"} << QStringList{}
                                   << QStringList{"information Mailbox already empty !!"}
                                   << "0 message(s) detected, total 0 byte(s)"
                                   << "close";
    QTest::newRow("a refused DELE still counts and is reported")
        << false << QList<bool>{}
        << QByteArrayList{"+OK 3 30\r\n", "+OK\r\n", "-ERR Message is deleted already.\r\n", "+OK\r\n"}
        << QStringList{"DELE 1", "DELE 2", "DELE 3", "QUIT"}
        << QStringList{"error 1 of 3 message(s) could not be deleted !!"} << QString() << "deactivate";
    QTest::newRow("STAT refused") << true << QList<bool>{}
                                  << QByteArrayList{"-ERR Disconnected for inactivity.\r\n"} << QStringList{}
                                  << QStringList{unexpected} << "-ERR Disconnected for inactivity."
                                  << "close";
    QTest::newRow("STAT reply with a minus count") << true << QList<bool>{} << QByteArrayList{"+OK -1 0\r\n"}
                                                   << QStringList{} << QStringList{unexpected} << "+OK -1 0"
                                                   << "close";
    QTest::newRow("STAT count not a number") << true << QList<bool>{} << QByteArrayList{"+OK abc 100\r\n"}
                                             << QStringList{} << QStringList{unexpected} << "+OK abc 100"
                                             << "close";
    QTest::newRow("STAT reply ending in LF alone") << true << QList<bool>{} << QByteArrayList{"+OK 2 3210\n"}
                                                   << QStringList{} << QStringList{unexpected} << "+OK 2 3210"
                                                   << "close";
    QTest::newRow("STAT reply without a size") << true << QList<bool>{} << QByteArrayList{"+OK 2\r\n"}
                                               << QStringList{} << QStringList{unexpected} << "+OK 2"
                                               << "close";
}

void TestDialogue::waysThrough() {
    QFETCH(bool, confirm);
    QFETCH(QList<bool>, answers);
    QFETCH(QByteArrayList, replies);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    QFETCH(QString, connectionEnd);

    CleanFixture f(confirm);
    for (bool a : answers)
        f.window.confirmAnswers.enqueue(a);
    f.startConnected();
    for (const QByteArray& r : loginReplies() + replies)
        f.serverSays(r);

    QCOMPARE(f.connection.commands(),
             QStringList({"HELO bob", "USER bob", "PASS secret", "STAT"}) + commands);
    QCOMPARE(f.window.boxes, boxes);
    QCOMPARE(f.window.status, status);
    QCOMPARE(f.connectionEnd(), connectionEnd);
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
}

void TestDialogue::statusLineFollowsEveryStep() {
    CleanFixture f(false);
    f.startConnected();
    for (const QByteArray& r : loginReplies() + QByteArrayList{"+OK 2 20\r\n", "+OK\r\n", "+OK\r\n"})
        f.serverSays(r);
    QCOMPARE(f.window.statusTexts(), QStringList({
                                         "Finding mailhost",
                                         "Connected to 127.0.0.1",
                                         "+OK POP3 ready",
                                         "HELO bob",
                                         "-ERR Unknown command.",
                                         "USER bob",
                                         "+OK",
                                         "PASS *****",
                                         "+OK Logged in.",
                                         "STAT",
                                         "2 message(s) detected, total 20 byte(s)",
                                         "Deleting message 1",
                                         "Message 1 deleted",
                                         "Deleting message 2",
                                         "Message 2 deleted",
                                     }));
    // The final box comes before the button, the QUIT and the cleared status line.
    const qsizetype box = f.window.log.indexOf("information All message(s) have been deleted.");
    QVERIFY(box >= 0);
    QCOMPARE(f.window.log.mid(box),
             QStringList({"information All message(s) have been deleted.", "enable 1", "clear"}));
}

void TestDialogue::wrongPassword() {
    CleanFixture f;
    f.startConnected();
    for (const QByteArray& r :
         QByteArrayList{"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"})
        f.serverSays(r);
    QCOMPARE(f.connection.commands(), QStringList({"HELO bob", "USER bob", "PASS secret"}));
    const qsizetype box = f.window.log.indexOf("error Invalid password");
    QVERIFY(box >= 0);
    QCOMPARE(f.window.log.mid(box),
             QStringList({"error Invalid password", "enable 1", "clear", "focus password"}));
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    // The password never reaches the status line.
    for (const QString& text : f.window.statusTexts())
        QVERIFY(!text.contains(QLatin1String("secret")));
}

void TestDialogue::splitAnywhereGivesTheSameDialogue_data() {
    QTest::addColumn<int>("chunk"); // bytes per read; 0 = all at once
    for (int chunk : {0, 1, 2, 3, 5, 7, 13, 64})
        QTest::newRow(qPrintable(QStringLiteral("chunk %1").arg(chunk))) << chunk;
}

void TestDialogue::splitAnywhereGivesTheSameDialogue() {
    QFETCH(int, chunk);
    QByteArray stream;
    for (const QByteArray& r : loginReplies() + QByteArrayList{"+OK 2 3210\r\n", "+OK\r\n", "+OK\r\n"})
        stream += r;

    CleanFixture f(false);
    f.startConnected();
    if (chunk == 0)
        f.serverSays(stream);
    for (qsizetype i = 0; chunk > 0 && i < stream.size(); i += chunk)
        f.serverSays(stream.mid(i, chunk));

    QCOMPARE(f.connection.commands(),
             QStringList({"HELO bob", "USER bob", "PASS secret", "STAT", "DELE 1", "DELE 2", "QUIT"}));
    QCOMPARE(f.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(f.connectionEnd(), QStringLiteral("deactivate"));
}

void TestDialogue::partialLineRunsNoStep() {
    CleanFixture f;
    f.startConnected();
    f.serverSays("+OK POP3 re");
    f.serverSays("");
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    f.serverSays("ady\r\n");
    QCOMPARE(f.connection.commands(), QStringList{"HELO bob"});
    QCOMPARE(f.window.statusTexts().at(2), QStringLiteral("+OK POP3 ready"));
}

void TestDialogue::overlongLineEndsTheClean() {
    CleanFixture f;
    f.startConnected();
    f.serverSays("+OK " + QByteArray(5000, 'x')); // no line end yet: must not wait for one
    QCOMPARE(f.window.boxes, QStringList{"error Unexpected reply from server !!"});
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);

    CleanFixture g;
    g.startConnected();
    g.serverSays("+OK " + QByteArray(ReplyFramer::MaxLineBytes - 6, 'x') + "\r\n"); // exactly the limit
    QCOMPARE(g.connection.commands(), QStringList{"HELO bob"});
}

void TestDialogue::serverCloseEndsTheClean() {
    CleanFixture f;
    f.startConnected();
    for (const QByteArray& r : loginReplies())
        f.serverSays(r);
    f.connection.isConnected = false;
    f.engine.wsSockDisconnect();
    QCOMPARE(f.window.boxes, QStringList{"error Connection closed by server !!"});
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
    QCOMPARE(f.window.status, QString());
    QCOMPARE(f.connection.commands().last(), QStringLiteral("STAT"));
}

void TestDialogue::serverCloseWhileIdleIsIgnored() {
    CleanFixture f;
    f.startConnected();
    for (const QByteArray& r : loginReplies() + QByteArrayList{"+OK 0 0\r\n"})
        f.serverSays(r);
    f.engine.wsSockDisconnect();
    QCOMPARE(f.window.boxes, QStringList{"information Mailbox already empty !!"});
}

void TestDialogue::serverCloseDuringFinalBoxSendsNoQuit() {
    CleanFixture f(false);
    f.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(QLatin1String("information All"))) {
            f.connection.isConnected = false;
            f.engine.wsSockDisconnect();
        }
    };
    f.startConnected();
    for (const QByteArray& r : loginReplies() + QByteArrayList{"+OK 1 1\r\n", "+OK\r\n"})
        f.serverSays(r);
    QCOMPARE(f.connection.commands().last(), QStringLiteral("DELE 1"));
    QVERIFY(!f.connection.log.contains("deactivate"));
    QCOMPARE(f.window.boxes, QStringList({"information All message(s) have been deleted.",
                                          "error Connection closed by server !!"}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
}

void TestDialogue::bytesDuringConfirmationWaitForTheStep() {
    CleanFixture f;
    f.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(QLatin1String("confirm")))
            f.serverSays("+OK 9 9\r\n"); // a second reply that no command asked for
    };
    f.startConnected();
    for (const QByteArray& r : loginReplies() + QByteArrayList{"+OK 2 20\r\n"})
        f.serverSays(r);
    // One box only: the stray line is not a second STAT reply; it is taken as the next reply.
    QCOMPARE(f.window.boxes, QStringList{"confirm Are you sure to empty 'bob' mailbox ?"});
    QCOMPARE(f.connection.commands().mid(4), QStringList({"DELE 1", "DELE 2"}));
}

void TestDialogue::replyDeadlineArmedWhileAReplyIsOutstanding() {
    CleanFixture f;
    f.window.confirmAnswers.enqueue(false);
    f.startConnected();
    QCOMPARE(f.connection.log, QStringList({"open", "expect"})); // the greeting is awaited
    f.connection.log.clear();
    f.serverSays("+OK ready\r\n");
    QCOMPARE(f.connection.log, QStringList({"arrived", "expect"}));
    f.connection.log.clear();
    f.serverSays("-ERR Unknown");
    QVERIFY(f.connection.log.isEmpty()); // a partial reply does not hold the deadline off
}

void TestDialogue::stepOutsideRangeDoesNothing() {
    CleanFixture f;
    f.startConnected();
    f.state.Step = 6;
    f.serverSays("+OK\r\n");
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.state.Step, 6);
}

QTEST_APPLESS_MAIN(TestDialogue)
#include "tst_dialogue.moc"
