// Only the replies the dialogue asked for: a line the server sent before hearing a command is not
// that command's reply, so a chatty or hostile server cannot answer DELE and QUIT ahead of time
// and make the dialogue claim deletions that never happened. And whatever the server sends while a
// box is open waits in the connection (which holds a bounded amount, as the real socket does):
// the engine takes none of it before the box is closed, and no more than a bounded amount after.

#include "clean/CleanFixture.h"
#include "clean/InputLimit.h"
#include "clean/ReplyFramer.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// A regular clean of two messages without confirmation: the replies, and the command each one
// brings.
const QByteArrayList Replies{"+OK ready\r\n", "-ERR Unknown command.\r\n",
                             "+OK\r\n",       "+OK Logged in.\r\n",
                             "+OK 2 20\r\n",  "+OK\r\n",
                             "+OK\r\n",       QuitAccepted};
const QStringList Commands{"HELO bob", "USER bob", "PASS secret", "STAT", "DELE 1", "DELE 2", "QUIT"};

const QString Unexpected = QStringLiteral("error Unexpected reply from server !!");

} // namespace

class TestUnsolicited : public QObject {
    Q_OBJECT
private slots:
    void extraLineAfterEachReply_data();
    void extraLineAfterEachReply();
    void lineDuringTheConfirmationIsNoReply();
    void floodDuringEachBox_data();
    void floodDuringEachBox();
    void floodFromATransportWithoutLimit();
};

void TestUnsolicited::extraLineAfterEachReply_data() {
    QTest::addColumn<int>("k"); // the reply that comes with an extra line in the same read
    for (int k = 0; k < Replies.size(); ++k)
        QTest::addRow("after %s", Replies[k].trimmed().constData()) << k;
}

void TestUnsolicited::extraLineAfterEachReply() {
    QFETCH(int, k);
    CleanFixture f(false);
    f.startConnected();
    f.play(Replies.mid(0, k));
    f.serverSays(Replies[k] + "+OK extra\r\n");

    if (k == Replies.size() - 1) {
        // After QUIT's reply the server has removed the messages: what follows changes nothing.
        QCOMPARE(f.window.boxes, QStringList{"information All message(s) have been deleted."});
        return;
    }
    // The command the reply would bring does not go out, nor anything after it.
    QCOMPARE(f.connection.commands(), Commands.mid(0, k));
    QCOMPARE(f.window.boxes, QStringList{Unexpected});
    QCOMPARE(f.window.status, QStringLiteral("+OK extra"));
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::UnexpectedReply);
    QCOMPARE(f.window.outcomes[0].serverReply, QStringLiteral("+OK extra"));
}

void TestUnsolicited::lineDuringTheConfirmationIsNoReply() {
    // Three stray lines while the user thinks would otherwise answer DELE 1 to 3.
    CleanFixture f;
    f.window.whileBoxOpen = [&](const QString&) { f.serverSays("+OK\r\n+OK\r\n+OK\r\n"); };
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 3 30\r\n"});
    QCOMPARE(f.connection.commands(), LoginCommands);
    QCOMPARE(f.window.boxes, QStringList({"confirm Are you sure to empty 'bob' mailbox ?", Unexpected}));
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::UnexpectedReply);
    QVERIFY(f.window.cleanEnabled);
}

void TestUnsolicited::floodDuringEachBox_data() {
    QTest::addColumn<QByteArrayList>("replies"); // after the login
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<CleanEnd>("end");

    const QString confirm = QStringLiteral("confirm Are you sure to empty 'bob' mailbox ?");
    // The question has no way out yet: the flood ends the clean once it is answered.
    QTest::newRow("confirmation") << QByteArrayList{"+OK 2 20\r\n"} << true
                                  << QStringList{confirm, Unexpected} << CleanEnd::UnexpectedReply;
    QTest::newRow("already empty") << QByteArrayList{"+OK 0 0\r\n"} << false
                                   << QStringList{"information Mailbox already empty !!"}
                                   << CleanEnd::AlreadyEmpty;
    QTest::newRow("unexpected reply")
        << QByteArrayList{"+OK ?\r\n"} << false << QStringList{Unexpected} << CleanEnd::UnexpectedReply;
    QTest::newRow("all deleted") << QByteArrayList{"+OK 1 1\r\n", "+OK\r\n", QuitAccepted} << false
                                 << QStringList{"information All message(s) have been deleted."}
                                 << CleanEnd::Deleted;
    QTest::newRow("not confirmed") << QByteArrayList{"+OK 1 1\r\n", "+OK\r\n", "-ERR\r\n"} << false
                                   << QStringList{"error Deletion not confirmed by server !!"}
                                   << CleanEnd::DeletionNotConfirmed;
}

void TestUnsolicited::floodDuringEachBox() {
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, confirm);
    QFETCH(QStringList, boxes);
    QFETCH(CleanEnd, end);

    // 16 MiB in 64 KiB reads, lines and no lines, while the box is open.
    const QByteArray lines = QByteArray("+OK flood\r\n").repeated(6000);
    const QByteArray noLine(64 * 1024, 'x');
    qsizetype mostKept = 0;
    CleanFixture f(confirm);
    f.window.whileBoxOpen = [&](const QString&) {
        for (int i = 0; i < 256; ++i) {
            f.serverSays(i % 2 ? lines : noLine);
            mostKept = std::max(mostKept, f.engine.bufferedBytes());
        }
    };
    f.startConnected();
    f.play(loginReplies() + replies);

    QVERIFY2(mostKept <= ReplyFramer::MaxLineBytes, qPrintable(QString::number(mostKept)));
    QCOMPARE(f.window.boxes, boxes);
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, end);
    QCOMPARE(f.connection.commands().filter(QStringLiteral("DELE")).size(), f.state.MsgNo > 0 ? 1 : 0);
    QCOMPARE(f.engine.bufferedBytes(), 0);
    if (confirm)
        QCOMPARE(f.window.status, QString()); // a flood is not worth showing
}

// A connection that held everything (no real socket does, once told its limit) still cannot make
// the engine keep more than a bounded amount: what no reply stream could be ends the clean.
void TestUnsolicited::floodFromATransportWithoutLimit() {
    CleanFixture f;
    f.connection.ignoreInputLimit = true;
    f.window.whileBoxOpen = [&](const QString&) {
        f.connection.incoming +=
            QByteArray("+OK flood\r\n")
                .repeated(int(heldInputBytes(waitingInputBytes(FirstStepsInFlight)) / 11 + 1000));
    };
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 2 20\r\n"});
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::UnexpectedReply);
    QVERIFY(f.window.outcomes[0].replyTooLong);
    QVERIFY(f.connection.commands().filter(QStringLiteral("DELE")).isEmpty());
    QCOMPARE(f.engine.bufferedBytes(), 0);
}

QTEST_APPLESS_MAIN(TestUnsolicited)
#include "tst_unsolicited.moc"
