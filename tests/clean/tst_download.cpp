// Download before delete, played against a fake server: RETR n goes before DELE n, pipelined or
// one at a time, each reply matched with its own command (RETR's multi-line one, then DELE's)
// whatever shape the reads take; the content is passed over, long lines and dot-stuffing
// included; content that goes on past what the mailbox can hold, or stops half-way, ends the
// clean without QUIT. And a batch: at most that many DELE, then QUIT.

#include "clean/CleanFixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <limits>

using namespace plsr;
using namespace plsr::test;

namespace {

const QByteArray Listed = "+OK\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n";

// A message with what a reader of lines trips on: a line longer than any reply line, a
// dot-stuffed line, and a line that is a lone dot once unstuffed.
QByteArray messageContent(qint32 no) {
    return "Subject: message " + QByteArray::number(no) + "\r\n\r\n" + QByteArray(9000, 'x') + "\r\n" +
           "..starts with a dot\r\n..\r\n";
}

// The server's side after STAT: answers every RETR with its message and every DELE with "+OK",
// in the order read, in reads of `bytesPerRead` (0: each answer in one read).
struct Server {
    explicit Server(CleanFixture& fixture) : f(fixture) {}
    CleanFixture& f;
    int bytesPerRead = 0;
    QSet<qint32> refuseRetr;
    qsizetype looked = 0;
    QStringList commands; // RETR and DELE as read
    qint32 ids = 10;      // UIDL lists this many messages

    void run() {
        while (looked < f.connection.sent.size() && f.window.outcomes.isEmpty()) {
            QByteArray replies;
            for (; looked < f.connection.sent.size(); ++looked)
                for (const QByteArray& line : f.connection.sent[looked].split('\n')) {
                    const QByteArray command = line.trimmed();
                    const qint32 no = command.mid(5).toInt();
                    if (command.startsWith("RETR ")) {
                        commands << QString::fromLatin1(command);
                        replies += refuseRetr.contains(no)
                                       ? QByteArray("-ERR No such message\r\n")
                                       : "+OK message follows\r\n" + messageContent(no) + ".\r\n";
                    } else if (command.startsWith("DELE ")) {
                        commands << QString::fromLatin1(command);
                        replies += "+OK Marked to be deleted.\r\n";
                    } else if (command == "QUIT") {
                        replies += QuitAccepted;
                    } else if (command == "UIDL") {
                        replies += "+OK\r\n";
                        for (qint32 n = 1; n <= ids; ++n)
                            replies += QByteArray::number(n) + " id" + QByteArray::number(n) + "\r\n";
                        replies += ".\r\n";
                    }
                }
            const qsizetype step = bytesPerRead > 0 ? bytesPerRead : replies.size();
            for (qsizetype at = 0; at < replies.size() && f.window.outcomes.isEmpty(); at += step)
                f.serverSays(replies.mid(at, step));
        }
    }
};

// Every command sent, one a line, pipelined writes split.
QStringList commandLines(const CleanFixture& f) {
    QStringList out;
    for (const QByteArray& write : f.connection.sent)
        for (const QByteArray& line : write.split('\n'))
            if (!line.isEmpty())
                out << QString::fromUtf8(line.trimmed());
    return out;
}

// A clean of `count` messages of `bytes` in all, up to its first RETR.
void loginAndStat(CleanFixture& f, bool pipelined, qint32 count, qint64 bytes) {
    f.state.Download = true;
    f.state.Pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
    f.startConnected();
    f.play(loginReplies());
    if (pipelined)
        f.serverSays(Listed);
    f.serverSays("+OK " + QByteArray::number(count) + " " + QByteArray::number(bytes) + "\r\n");
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void retrBeforeDele_data();
    void retrBeforeDele();
    void contentThatIsNoMessage_data();
    void contentThatIsNoMessage();
    void deadlineRunsWhileContentComes_data();
    void contentPastTheSizeButWithinTwiceIsAMessage();
    void deadlineRunsWhileContentComes();
    void batchSendsAtMostItsSize();
};

void TestDownload::retrBeforeDele_data() {
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytesPerRead");
    QTest::addColumn<QList<qint32>>("refusedRetr");
    QTest::newRow("one at a time") << false << 4 << 0 << QList<qint32>{};
    QTest::newRow("one at a time, a byte per read") << false << 2 << 1 << QList<qint32>{};
    QTest::newRow("pipelined") << true << 30 << 0 << QList<qint32>{};
    QTest::newRow("pipelined, reads split anywhere") << true << 30 << 7 << QList<qint32>{};
    QTest::newRow("pipelined past the first window") << true << 700 << 5000 << QList<qint32>{};
    QTest::newRow("a RETR refused: its DELE still goes") << true << 5 << 0 << QList<qint32>{2, 5};
}

void TestDownload::retrBeforeDele() {
    QFETCH(bool, pipelined);
    QFETCH(int, count);
    QFETCH(int, bytesPerRead);
    QFETCH(QList<qint32>, refusedRetr);

    CleanFixture f(false);
    loginAndStat(f, pipelined, count, qint64(count) * messageContent(count).size());
    Server server(f);
    server.bytesPerRead = bytesPerRead;
    server.refuseRetr = QSet<qint32>(refusedRetr.begin(), refusedRetr.end());
    server.run();

    QStringList inOrder;
    for (qint32 no = 1; no <= count; ++no)
        inOrder << QStringLiteral("RETR %1").arg(no) << QStringLiteral("DELE %1").arg(no);
    QCOMPARE(server.commands, inOrder);
    QCOMPARE(commandLines(f).last(), QStringLiteral("QUIT"));
    if (pipelined && count <= 30) // the window holds them all: one write
        QCOMPARE(f.connection.sent.at(f.connection.sent.size() - 2).count('\n'), 2 * count);

    // Each DELE's reply is its own, not a line of the content: "Message k deleted" for every k.
    const QStringList deletedTexts =
        f.window.statusTexts().filter(QRegularExpression(QStringLiteral("^Message \\d+ deleted$")));
    QCOMPARE(deletedTexts.size(), count);
    for (qint32 k = 1; k <= count; ++k)
        QCOMPARE(deletedTexts[k - 1], QStringLiteral("Message %1 deleted").arg(k));
    // Each message, however many are in flight: downloading, then deleting, then deleted.
    const QStringList texts = f.window.statusTexts();
    for (qint32 k = 1; k <= count; ++k) {
        const qsizetype downloading = texts.indexOf(QStringLiteral("Downloading message %1").arg(k));
        const qsizetype deleting = texts.indexOf(QStringLiteral("Deleting message %1").arg(k));
        QVERIFY(refusedRetr.contains(k) ? downloading < 0 : downloading >= 0);
        QVERIFY(deleting > downloading);
        QVERIFY(texts.indexOf(QStringLiteral("Message %1 deleted").arg(k)) > deleting);
    }
    const CleanOutcome& o = f.window.outcomes.at(0);
    QCOMPARE(o.end, CleanEnd::Deleted);
    QVERIFY(o.quitConfirmed);
    QCOMPARE(o.marked, count);
    QCOMPARE(o.refused, 0);
}

void TestDownload::contentThatIsNoMessage_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<CleanEnd>("end");
    // STAT says the mailbox holds 100 bytes: content four times as large is no message of it.
    QTest::newRow("content past the mailbox's size")
        << QByteArray(100'000, 'y').append("\r\n.\r\n") << false << CleanEnd::UnexpectedReply;
    QTest::newRow("content that never ends")
        << QByteArray("line\r\n").repeated(70'000) << false << CleanEnd::UnexpectedReply;
    QTest::newRow("closed half-way") << QByteArray("Subject: a\r\n\r\nhalf") << true
                                     << CleanEnd::ServerClosed;
}

void TestDownload::contentThatIsNoMessage() {
    QFETCH(QByteArray, content);
    QFETCH(bool, serverCloses);
    QFETCH(CleanEnd, end);
    CleanFixture f(false);
    loginAndStat(f, false, 1, 100);
    QCOMPARE(commandLines(f).last(), QStringLiteral("RETR 1"));
    f.serverSays("+OK 100 octets\r\n");
    for (qsizetype at = 0; at < content.size() && f.window.outcomes.isEmpty(); at += 8192)
        f.serverSays(content.mid(at, 8192));
    if (serverCloses)
        f.serverCloses();
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes.at(0).end, end);
    QVERIFY(!commandLines(f).contains(QStringLiteral("DELE 1")));
    QVERIFY(!commandLines(f).contains(QStringLiteral("QUIT")));
}

void TestDownload::deadlineRunsWhileContentComes_data() {
    QTest::addColumn<qint32>("mailboxBytes");
    QTest::addColumn<int>("allowedMs"); // from RETR's status line on
    // The minute, and the time 2 x 100 bytes and a 64 KiB margin take at 16 KiB/s.
    QTest::newRow("a small mailbox") << 100 << 60000 + (200 + 65536) * 1000 / 16384;
    // A size the server claims lengthens the wait by no more than 64 MiB take.
    QTest::newRow("a mailbox of 2 GB") << std::numeric_limits<qint32>::max() << 60000 + 4096 * 1000;
}

void TestDownload::contentPastTheSizeButWithinTwiceIsAMessage() {
    // A server that counts bare line ends in STAT's size sends up to twice as many bytes: a
    // message of 1.5 times the mailbox's size is still taken, and its DELE follows.
    constexpr qint64 Size = 1'000'000;
    CleanFixture f(false);
    loginAndStat(f, false, 1, Size);
    f.serverSays("+OK\r\n");
    const QByteArray content = QByteArray("line\r\n").repeated(Size * 3 / 2 / 6) + ".\r\n";
    for (qsizetype at = 0; at < content.size() && f.window.outcomes.isEmpty(); at += 65536)
        f.serverSays(content.mid(at, 65536));
    QVERIFY(f.window.outcomes.isEmpty());
    QCOMPARE(commandLines(f).last(), QStringLiteral("DELE 1"));
}

void TestDownload::deadlineRunsWhileContentComes() {
    // One at a time, RETR's status line answers the only command outstanding: the content that
    // follows must still be waited for, with what is left of its deadline as each part comes.
    QFETCH(qint32, mailboxBytes);
    QFETCH(int, allowedMs);
    CleanFixture f(false);
    qint64 now = 1000000;
    f.engine.setReplyClock([&now] { return now; });
    loginAndStat(f, false, 1, mailboxBytes);
    f.connection.deadlines.clear();
    f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.deadlines.last(), allowedMs);
    now += 30000;
    f.serverSays("Subject: a\r\n");
    QCOMPARE(f.connection.deadlines.last(), allowedMs - 30000); // not the whole time again
    now += allowedMs - 30000 - 1;
    f.serverSays("X");
    QCOMPARE(f.connection.deadlines.last(), 1);
    QVERIFY(f.window.outcomes.isEmpty());
    now += 1;
    f.serverSays("Y");
    QCOMPARE(f.window.boxes, QStringList{"error The server did not answer in time !!"});
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SocketFailure);
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QVERIFY(!commandLines(f).contains(QStringLiteral("DELE 1")));

    // Content that is whole in time: DELE's reply has the regular minute.
    CleanFixture g(false);
    g.engine.setReplyClock([&now] { return now; });
    loginAndStat(g, false, 1, mailboxBytes);
    g.serverSays("+OK\r\n");
    g.connection.log.clear();
    g.serverSays("Subject: a\r\n\r\nbody\r\n.\r\n");
    QCOMPARE(g.connection.log, QStringList({"arrived", "expect"}));
    QCOMPARE(g.connection.deadlines.last(), 60000);
    QCOMPARE(commandLines(g).last(), QStringLiteral("DELE 1"));
}

void TestDownload::batchSendsAtMostItsSize() {
    struct Case {
        bool pipelined;
        bool download;
        QStringList commands;
    };
    const QList<Case> cases{
        {false, false, {"DELE 1", "DELE 2", "DELE 3", "QUIT"}},
        {true, false, {"DELE 1", "DELE 2", "DELE 3", "QUIT"}},
        {true, true, {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3", "DELE 3", "QUIT"}},
    };
    for (const Case& c : cases) {
        CleanFixture f(false);
        f.state.BatchSize = 3;
        f.state.Download = c.download;
        f.state.Pipelining = c.pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
        f.startConnected();
        f.play(loginReplies());
        // A clean in batches asks CAPA whatever Pipelining says: whether the server has ids.
        f.serverSays(c.pipelined ? Listed : QByteArray("+OK\r\nUSER\r\nUIDL\r\n.\r\n"));
        f.serverSays("+OK 10 1000000\r\n");
        Server server(f);
        server.run();
        const QStringList sent = commandLines(f);
        QCOMPARE(sent.mid(sent.indexOf(c.download ? QStringLiteral("RETR 1") : QStringLiteral("DELE 1"))),
                 c.commands);
        const CleanOutcome& o = f.window.outcomes.at(0);
        QCOMPARE(o.end, CleanEnd::Deleted);
        QCOMPARE(o.count, 10);
        QCOMPARE(o.marked, 3);
        QCOMPARE(o.markedNumbers, MessageSet::range(1, 3));
    }
}

QTEST_APPLESS_MAIN(TestDownload)
#include "tst_download.moc"
