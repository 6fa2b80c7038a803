// The framer decides what counts as one reply; a mistake here pairs replies with the wrong commands.

#include "clean/ReplyFramer.h"

#include <QTest>

using namespace plsr;

// Reads go into a ReplyFramer in arbitrary pieces, and nextLine() is drained after each one, as
// lines may become whole at any read. The lines come out with their line ends still on. An
// over-long line shows only in overlong(), not as a line. lineText() is tested apart from the
// framer: it turns one such line into text fit to show.
class TestReplyFramer : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void longCleanKeepsBufferSmall();
    void lineTextShowsNoControlCharacter_data();
    void lineTextShowsNoControlCharacter();
};

void TestReplyFramer::lines_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("overlong");
    QTest::newRow("one line") << QByteArrayList{"+OK\r\n"} << QByteArrayList{"+OK\r\n"} << false;
    QTest::newRow("two in one read") << QByteArrayList{"+OK a\r\n-ERR b\r\n"}
                                     << QByteArrayList{"+OK a\r\n", "-ERR b\r\n"} << false;
    // A CR alone ends nothing; the line waits for its LF and keeps both.
    QTest::newRow("split inside CR LF")
        << QByteArrayList{"+OK a\r", "\n"} << QByteArrayList{"+OK a\r\n"} << false;
    QTest::newRow("LF alone ends a line") << QByteArrayList{"+OK\n"} << QByteArrayList{"+OK\n"} << false;
    QTest::newRow("partial waits") << QByteArrayList{"+OK", " a"} << QByteArrayList{} << false;
    QTest::newRow("empty read") << QByteArrayList{""} << QByteArrayList{} << false;
    QTest::newRow("blank line") << QByteArrayList{"\r\n"} << QByteArrayList{"\r\n"} << false;
    // The length of 7 is given because a plain literal would be cut at the NUL.
    QTest::newRow("NUL bytes kept") << QByteArrayList{QByteArray("+OK\0x\r\n", 7)}
                                    << QByteArrayList{QByteArray("+OK\0x\r\n", 7)} << false;
    // The limit counts the line end: 4094 + 2 = 4096 bytes still pass, and one more does not.
    QTest::newRow("at the limit") << QByteArrayList{QByteArray(4094, 'x') + "\r\n"}
                                  << QByteArrayList{QByteArray(4094, 'x') + "\r\n"} << false;
    QTest::newRow("one past the limit")
        << QByteArrayList{QByteArray(4095, 'x') + "\r\n"} << QByteArrayList{} << true;
    // With no LF in sight, the length alone settles it.
    QTest::newRow("unended and too long")
        << QByteArrayList{QByteArray(4097, 'x')} << QByteArrayList{} << true;
    QTest::newRow("good line before a long one")
        << QByteArrayList{"+OK\r\n" + QByteArray(5000, 'x')} << QByteArrayList{"+OK\r\n"} << true;
}

void TestReplyFramer::lines() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, overlong);
    ReplyFramer framer;
    QByteArrayList got;
    for (const QByteArray& r : reads) {
        framer.append(r);
        // The loop tests whether there is a line, not what it holds, so a blank "\r\n" does not
        // stop it.
        while (auto line = framer.nextLine())
            got << *line;
    }
    QCOMPARE(got, lines);
    QCOMPARE(framer.overlong(), overlong);
}

void TestReplyFramer::longCleanKeepsBufferSmall() {
    // Many replies, drained as they come and fed in odd chunks, across the points where the
    // framer drops what it has handed out: every line must come out whole and in order.
    QByteArray stream;
    for (int i = 1; i <= 30000; ++i)
        stream += "+OK message " + QByteArray::number(i) + " deleted\r\n";
    ReplyFramer framer;
    int next = 1;
    // Seven bytes is shorter than any line here, so every line spans several reads and the cuts
    // fall at shifting places.
    for (qsizetype at = 0; at < stream.size(); at += 7) {
        framer.append(stream.mid(at, 7));
        while (auto line = framer.nextLine()) {
            QCOMPARE(*line, "+OK message " + QByteArray::number(next) + " deleted\r\n");
            ++next;
        }
        QCOMPARE(framer.pendingLines(), 0); // the count the dialogue trusts to spot unasked replies
    }
    // One past the last number: without this, lines that never came out would go unnoticed.
    QCOMPARE(next, 30001);
}

void TestReplyFramer::lineTextShowsNoControlCharacter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("line end cut") << "+OK ready\r\n" << "+OK ready";
    QTest::newRow("NUL") << QString::fromUtf8("+OK \0x", 6) << "+OK " + bad + "x";
    // Each control character is replaced by itself; the printable rest of the sequence stays as
    // harmless text.
    QTest::newRow("escape sequence") << "-ERR \x1b[2J\x1b]0;title\x07" << "-ERR " + bad + "[2J" + bad + "]0;title" + bad;
    QTest::newRow("DEL and C1") << QStringLiteral("a\u007fb\u0085c") << "a" + bad + "b" + bad + "c";
    QTest::newRow("right-to-left override") << QStringLiteral("+OK \u202Etxt.exe") << "+OK " + bad + "txt.exe";
    // Only the CR LF at the end is cut; a CR elsewhere counts as a control character.
    QTest::newRow("a CR inside") << "+OK a\rb\r\n" << "+OK a" + bad + "b";
    // A tab is the exception: it becomes a space, not the replacement character.
    QTest::newRow("tab") << "+OK\tready" << "+OK ready";
    QTest::newRow("not Latin") << QStringLiteral("+OK \u4F60\u597D") << QStringLiteral("+OK \u4F60\u597D");
}

void TestReplyFramer::lineTextShowsNoControlCharacter() {
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QCOMPARE(lineText(line), shown);
}

QTEST_APPLESS_MAIN(TestReplyFramer)
#include "tst_replyframer.moc"
