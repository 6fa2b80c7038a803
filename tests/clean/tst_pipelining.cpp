// Pipelined deletion, played against a fake server that answers every DELE it has read: the
// commands go out in number order, never more unanswered than the window allows, each reply is
// matched with its own DELE whatever shape the reads take, and QUIT waits for the last reply.
// The first write holds every DELE up to the window's cap, and replies that come in one read bring
// one refill.

#include "clean/CleanFixture.h"
#include "clean/Deletions.h"
#include "clean/InputLimit.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

const QByteArrayList Listed{"+OK\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n"};
const QByteArrayList NotListed{"+OK\r\nUSER\r\nUIDL\r\n.\r\n"};

// The server's side after the login: CAPA (when asked), STAT, then a reply to every DELE read.
struct Server {
    explicit Server(CleanFixture& fixture) : f(fixture) {}
    CleanFixture& f;
    int repliesPerRead = 0; // 0: all that are owed in one read
    int bytesPerRead = 0;   // when set, the owed replies in reads of this many bytes
    QSet<qint32> refuse;

    QList<qint32> deleted; // DELE numbers in the order they were read
    qsizetype looked = 0;  // commands of f.connection.sent looked at
    qint32 answered = 0;   // DELE replies delivered
    qint32 mostUnanswered = 0;
    qsizetype mostUnansweredBytes = 0;
    qint32 answeredAtQuit = -1;

    void readCommands() {
        for (; looked < f.connection.sent.size(); ++looked)
            for (const QByteArray& line : f.connection.sent[looked].split('\n')) {
                if (line.startsWith("DELE "))
                    deleted << line.mid(5).trimmed().toInt();
                else if (line.startsWith("QUIT") && answeredAtQuit < 0)
                    answeredAtQuit = answered;
            }
        mostUnanswered = std::max(mostUnanswered, qint32(deleted.size()) - answered);
        qsizetype bytes = 0;
        for (qsizetype i = answered; i < deleted.size(); ++i)
            bytes += QByteArray("DELE " + QByteArray::number(deleted[i]) + "\r\n").size();
        mostUnansweredBytes = std::max(mostUnansweredBytes, bytes);
    }

    // Answers until the client says QUIT (or stops sending), then accepts it.
    void run() {
        for (readCommands(); answered < deleted.size(); readCommands()) {
            const qint32 owed = qint32(deleted.size()) - answered;
            const qint32 now = repliesPerRead > 0 ? std::min(repliesPerRead, owed) : owed;
            QByteArray replies;
            for (qint32 i = 0; i < now; ++i)
                replies += refuse.contains(deleted[answered + i]) ? "-ERR Locked\r\n"
                                                                  : "+OK Marked to be deleted.\r\n";
            answered += now;
            const qsizetype step = bytesPerRead > 0 ? bytesPerRead : replies.size();
            for (qsizetype at = 0; at < replies.size(); at += step)
                f.serverSays(replies.mid(at, step));
        }
        if (answeredAtQuit >= 0)
            f.serverSays(QuitAccepted);
    }
};

// A clean of `count` messages up to its first DELE, CAPA answered with `capa` in that many reads
// (none: not asked).
void loginAndStat(CleanFixture& f, PipeliningMode mode, const QByteArrayList& capa, qint32 count) {
    f.state.Pipelining = mode;
    f.startConnected();
    f.play(loginReplies() + capa);
    f.serverSays("+OK " + QByteArray::number(count) + " " + QByteArray::number(count * 100) + "\r\n");
}

} // namespace

class TestPipelining : public QObject {
    Q_OBJECT
private slots:
    void deletions_data();
    void deletions();
    void windowStartsFull_data();
    void windowStartsFull();
    void repliesOfOneReadBringOneRefill();
    void droppedWithDeleOutstandingSendsNoQuit();
    void deadlineRunsWhileRepliesAreOutstanding();
    void aPauseHoldsEveryCommand_data();
    void aPauseHoldsEveryCommand();
};

void TestPipelining::deletions_data() {
    QTest::addColumn<int>("mode"); // PipeliningMode
    QTest::addColumn<QByteArrayList>("capa");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("repliesPerRead");
    QTest::addColumn<int>("bytesPerRead");
    QTest::addColumn<QList<qint32>>("refused");
    QTest::addColumn<int>("window"); // the most DELE unanswered at once

    const int autoMode = int(PipeliningMode::Auto);
    // The first write holds all of them: the window starts at its cap.
    QTest::newRow("the whole window's replies in one read")
        << autoMode << Listed << 2500 << 0 << 0 << QList<qint32>{} << 2500;
    QTest::newRow("replies in bursts of 3")
        << autoMode << Listed << 2500 << 3 << 0 << QList<qint32>{} << 2500;
    QTest::newRow("one reply per read") << autoMode << Listed << 2500 << 1 << 0 << QList<qint32>{} << 2500;
    QTest::newRow("replies split mid-line")
        << autoMode << Listed << 1200 << 0 << 7 << QList<qint32>{} << 1200;
    QTest::newRow("fewer messages than the window")
        << autoMode << Listed << 5 << 0 << 0 << QList<qint32>{} << 5;
    QTest::newRow("refused DELE inside the window")
        << autoMode << Listed << 2500 << 0 << 0 << QList<qint32>{1, 700, 2500} << 2500;
    QTest::newRow("list split over reads") << autoMode << QByteArrayList{"+OK\r\nPIPE", "lining\r\n", ".\r\n"}
                                           << 50 << 0 << 0 << QList<qint32>{} << 50;
    QTest::newRow("PIPELINING not listed: one at a time")
        << autoMode << NotListed << 40 << 0 << 0 << QList<qint32>{} << 1;
    QTest::newRow("CAPA refused: one at a time")
        << autoMode << QByteArrayList{"-ERR Unknown command.\r\n"} << 40 << 0 << 0 << QList<qint32>{} << 1;
    QTest::newRow("off: no CAPA, one at a time")
        << int(PipeliningMode::Off) << QByteArrayList{} << 40 << 0 << 0 << QList<qint32>{} << 1;
}

void TestPipelining::deletions() {
    QFETCH(int, mode);
    QFETCH(QByteArrayList, capa);
    QFETCH(int, count);
    QFETCH(int, repliesPerRead);
    QFETCH(int, bytesPerRead);
    QFETCH(QList<qint32>, refused);
    QFETCH(int, window);

    CleanFixture f(false);
    loginAndStat(f, PipeliningMode(mode), capa, count);
    Server server(f);
    server.repliesPerRead = repliesPerRead;
    server.bytesPerRead = bytesPerRead;
    server.refuse = QSet<qint32>(refused.begin(), refused.end());
    server.run();

    const QStringList afterPass =
        mode == int(PipeliningMode::Off) ? QStringList{"STAT"} : QStringList{"CAPA", "STAT"};
    QCOMPARE(f.connection.commands().mid(2, afterPass.size() + 1), QStringList{"PASS secret"} + afterPass);
    QList<qint32> inOrder;
    for (qint32 no = 1; no <= count; ++no)
        inOrder << no;
    QCOMPARE(server.deleted, inOrder);
    QCOMPARE(server.mostUnanswered, window);
    QVERIFY(server.mostUnansweredBytes <= Deletions::MaxUnansweredBytes);
    QCOMPARE(server.answeredAtQuit, count); // QUIT only after the last DELE's reply
    QCOMPARE(f.state.MsgNo, count);

    // Each reply is its own DELE's: "Message k deleted" for every k, in order.
    const QStringList deletedTexts =
        f.window.statusTexts().filter(QRegularExpression(QStringLiteral("^Message \\d+ deleted$")));
    QCOMPARE(deletedTexts.size(), count);
    for (qint32 k = 1; k <= count; ++k)
        QCOMPARE(deletedTexts[k - 1], QStringLiteral("Message %1 deleted").arg(k));
    const CleanOutcome& o = f.window.outcomes.at(0);
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.refused, refused.size());
    QCOMPARE(o.marked, count - refused.size());
    QCOMPARE(f.window.boxes.size(), 1);
}

// The server answers each write in one read. The first write holds as many DELE as the
// mailbox has, up to the cap, and the socket's input limit has room for their replies before it
// goes out; the next write refills what the replies freed.
void TestPipelining::windowStartsFull_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<qint32>>("batches");
    const qint32 cap = Deletions::MaxWindow;
    QTest::newRow("fewer than the cap: one write") << 5000 << QList<qint32>{5000};
    QTest::newRow("past the cap") << cap + 1000 << QList<qint32>{cap, 1000};
}

void TestPipelining::windowStartsFull() {
    QFETCH(int, count);
    QFETCH(QList<qint32>, batches);
    CleanFixture f(false);
    loginAndStat(f, PipeliningMode::Auto, Listed, count);
    const qsizetype firstDele = f.connection.sent.size() - 1;
    QList<qint64> limitAtWrite; // the input limit when each write of DELE went out
    Server server(f);
    qsizetype seen = firstDele;
    const auto noteLimits = [&] {
        for (; seen < f.connection.sent.size(); ++seen)
            limitAtWrite << f.connection.inputLimit;
    };
    noteLimits();
    for (server.readCommands(); server.answered < server.deleted.size(); server.readCommands()) {
        const qint32 owed = qint32(server.deleted.size()) - server.answered;
        server.answered += owed;
        f.serverSays(QByteArray("+OK\r\n").repeated(owed));
        noteLimits();
    }
    f.serverSays(QuitAccepted);

    QList<qint32> written;
    for (qsizetype i = firstDele; i + 1 < f.connection.sent.size(); ++i)
        written << qint32(f.connection.sent[i].count('\n'));
    QCOMPARE(written, batches);
    QCOMPARE(f.connection.sent.last(), QByteArray("QUIT\r\n"));
    QCOMPARE(Deletions::MaxWindow, 246723); // 4 MiB of the longest DELE
    QVERIFY(server.mostUnansweredBytes <= Deletions::MaxUnansweredBytes);
    // Room for the first write's replies from the first write on, and for nothing larger.
    const qint64 room = waitingInputBytes(batches.first());
    QCOMPARE(limitAtWrite, QList<qint64>(limitAtWrite.size(), room));
    QVERIFY(room <= MaxWaitingInputBytes);
    const CleanOutcome& o = f.window.outcomes.at(0);
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, count);
    QCOMPARE(o.markedNumbers, MessageSet::range(1, count));
}

// The refill waits for the last reply a read brought: three replies in one read give one write
// of three DELE, not three writes of one.
void TestPipelining::repliesOfOneReadBringOneRefill() {
    CleanFixture f(false);
    const qint32 w = Deletions::MaxWindow;
    loginAndStat(f, PipeliningMode::Auto, Listed, w + 10);
    const qsizetype writes = f.connection.sent.size();
    f.serverSays("+OK\r\n+OK\r\n+OK\r\n");
    QCOMPARE(f.connection.sent.size(), writes + 1);
    QCOMPARE(f.connection.sent.last(),
             QByteArray("DELE " + QByteArray::number(w + 1) + "\r\nDELE " + QByteArray::number(w + 2) +
                        "\r\nDELE " + QByteArray::number(w + 3) + "\r\n"));
}

void TestPipelining::droppedWithDeleOutstandingSendsNoQuit() {
    CleanFixture f(false);
    loginAndStat(f, PipeliningMode::Auto, Listed, 2500);
    QByteArray some;
    for (int i = 0; i < 100; ++i)
        some += "+OK\r\n";
    f.serverSays(some);
    f.serverCloses();
    QVERIFY(!f.connection.commands().contains(QStringLiteral("QUIT")));
    QCOMPARE(f.window.boxes, QStringList{"error Connection closed by server !!"});
    QCOMPARE(f.window.outcomes.at(0).end, CleanEnd::ServerClosed);
    QCOMPARE(f.window.outcomes.at(0).marked, 100);
}

void TestPipelining::deadlineRunsWhileRepliesAreOutstanding() {
    // The deadline is the time without any reply: each reply arms it again while others are
    // outstanding, and only the last one disarms it.
    CleanFixture f(false);
    loginAndStat(f, PipeliningMode::Auto, Listed, 3);
    QCOMPARE(f.connection.sent.last(), "DELE 1\r\nDELE 2\r\nDELE 3\r\n"); // in one write
    f.connection.log.clear();
    f.connection.deadlines.clear();
    f.serverSays("+OK\r\n");
    f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.log, QStringList({"expect", "expect"}));
    f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.log.mid(2), QStringList({"arrived", "expect"})); // then QUIT's
    QCOMPARE(f.connection.deadlines, QList<int>({60000, 60000, quitDeadlineMs(3)}));
}

// While the front end asks whether to stop: replies are taken, nothing is sent, not even the
// QUIT that the last reply would bring; unpaused, the clean goes on where it stood.
void TestPipelining::aPauseHoldsEveryCommand_data() {
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<bool>("beforeStat"); // paused before STAT has counted (a session starting paused)
    QTest::addColumn<int>("replies");     // DELE replies the server sends while paused
    QTest::addColumn<QStringList>("resumed");
    QTest::newRow("one by one, the reply in") << false << false << 1 << QStringList{"DELE 2"};
    QTest::newRow("pipelined, the last reply in") << true << false << 3 << QStringList{"QUIT"};
    QTest::newRow("pipelined, some replies in") << true << false << 1 << QStringList{};
    QTest::newRow("before the first DELE") << false << true << 0 << QStringList{"DELE 1"};
}

void TestPipelining::aPauseHoldsEveryCommand() {
    QFETCH(bool, pipelined);
    QFETCH(bool, beforeStat);
    QFETCH(int, replies);
    QFETCH(QStringList, resumed);
    CleanFixture f(false);
    f.state.Pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
    f.startConnected();
    f.play(loginReplies() + (pipelined ? Listed : QByteArrayList{}));
    if (beforeStat)
        f.engine.pauseDeletions(true);
    f.serverSays("+OK 3 300\r\n");
    f.engine.pauseDeletions(true);
    const QStringList before = f.connection.commands();
    for (int i = 0; i < replies; ++i)
        f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.commands(), before);
    f.engine.pauseDeletions(false);
    QCOMPARE(f.connection.commands().mid(before.size()), resumed);
    QVERIFY(f.window.outcomes.isEmpty());
}

QTEST_APPLESS_MAIN(TestPipelining)
#include "tst_pipelining.moc"
