// The body of a multi-line reply: where it ends, what dot-unstuffing takes off, that a body split
// anywhere reads the same, and that an endless or over-long one is refused.

#include "clean/MultiLineReply.h"

#include <QTest>

using namespace plsr;
using Progress = MultiLineReply::Progress;

// Bytes go into a ReplyFramer, which cuts them into lines, and a MultiLineReply takes lines out of
// it until the lone dot. The two objects are separate, so what follows the dot stays in the framer
// for the next reader. The reply keeps its lines and its progress from one readFrom() to the next,
// which is why a body may come in pieces and why clear() must come before a second body.
Q_DECLARE_METATYPE(MultiLineReply::Progress)

class TestMultiLineReply : public QObject {
    Q_OBJECT
private slots:
    void body_data();
    void body();
    void splitAnywhere();
    void nextReplyAfterClear();
};

void TestMultiLineReply::body_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<Progress>("progress");
    QTest::addColumn<QByteArray>("left"); // what the framer still holds afterwards

    QTest::newRow("capability list") << QByteArrayList{"TOP\r\nSTLS\r\nUSER\r\n.\r\n"}
                                     << QByteArrayList{"TOP", "STLS", "USER"} << Progress::Complete
                                     << QByteArray();
    QTest::newRow("empty body") << QByteArrayList{".\r\n"} << QByteArrayList{} << Progress::Complete
                                << QByteArray();
    // One leading dot comes off any line that starts with one, even where the rest starts with no
    // dot: ".." gives ".", and ".x" gives "x".
    QTest::newRow("dot-stuffed lines") << QByteArrayList{"..\r\n..hidden\r\n.x\r\n.\r\n"}
                                       << QByteArrayList{".", ".hidden", "x"} << Progress::Complete
                                       << QByteArray();
    QTest::newRow("lone dot with LF only") << QByteArrayList{"A\n.\n"} << QByteArrayList{"A"}
                                           << Progress::Complete << QByteArray();
    // A space after the dot makes it an ordinary line, so the dot comes off and " " remains.
    QTest::newRow("dot with text is no end") << QByteArrayList{". \r\nA\r\n"}
                                             << QByteArrayList{" ", "A"} << Progress::Pending << QByteArray();
    QTest::newRow("no end yet") << QByteArrayList{"TOP\r\nST"} << QByteArrayList{"TOP"} << Progress::Pending
                                << QByteArray();
    QTest::newRow("next reply left in the framer")
        << QByteArrayList{"TOP\r\n.\r\n+OK next\r\n"} << QByteArrayList{"TOP"} << Progress::Complete
        << QByteArray("+OK next\r\n");
    // The second line never ends and is past the framer's line limit, so waiting for more bytes
    // could not help.
    QTest::newRow("over-long line") << QByteArrayList{"TOP\r\n" + QByteArray(5000, 'x')}
                                    << QByteArrayList{"TOP"} << Progress::Overlong << QByteArray();
    // Each line is only 1002 bytes, within the line limit, so here it is the size of the whole
    // body that gets refused.
    QByteArrayList endless;
    for (int i = 0; i < 100; ++i)
        endless << QByteArray(1000, 'x') + "\r\n";
    QTest::newRow("endless body") << endless << endless.mid(0, 0) << Progress::Overlong << QByteArray();
}

void TestMultiLineReply::body() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    QFETCH(Progress, progress);
    QFETCH(QByteArray, left);

    ReplyFramer framer;
    MultiLineReply reply;
    Progress got = Progress::Pending;
    for (const QByteArray& r : reads) {
        framer.append(r);
        // Only the last read's result is kept, so the endless body must still be Overlong after
        // its hundredth read.
        got = reply.readFrom(framer);
    }
    QCOMPARE(got, progress);
    if (progress != Progress::Overlong)
        QCOMPARE(reply.lines(), lines);
    if (progress == Progress::Complete) {
        const std::optional<QByteArray> next = framer.nextLine();
        // No line at all and an empty `left` compare equal here.
        QCOMPARE(next.value_or(QByteArray()), left);
    }
}

void TestMultiLineReply::splitAnywhere() {
    const QByteArray whole = "TOP\r\n..STLS\r\nSASL PLAIN\r\n.\r\n+OK after\r\n";
    // Both ends count: cut 0 makes the first read empty, the last cut the second. Cuts at or past
    // the lone dot's line end complete the body at once, and the second readFrom() must then leave
    // "+OK after" alone.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        ReplyFramer framer;
        MultiLineReply reply;
        framer.append(whole.left(cut));
        reply.readFrom(framer);
        framer.append(whole.mid(cut));
        QCOMPARE(reply.readFrom(framer), Progress::Complete);
        QCOMPARE(reply.lines(), (QByteArrayList{"TOP", ".STLS", "SASL PLAIN"}));
        QCOMPARE(framer.nextLine().value_or(QByteArray()), QByteArray("+OK after\r\n"));
    }
}

void TestMultiLineReply::nextReplyAfterClear() {
    ReplyFramer framer;
    MultiLineReply reply;
    framer.append("A\r\n.\r\nB\r\n.\r\n");
    QCOMPARE(reply.readFrom(framer), Progress::Complete);
    // Complete stays complete until cleared: the next body is not taken by mistake.
    QCOMPARE(reply.readFrom(framer), Progress::Complete);
    QCOMPARE(reply.lines(), QByteArrayList{"A"});
    reply.clear();
    QCOMPARE(reply.readFrom(framer), Progress::Complete);
    QCOMPARE(reply.lines(), QByteArrayList{"B"});
}

QTEST_APPLESS_MAIN(TestMultiLineReply)
#include "tst_multilinereply.moc"
