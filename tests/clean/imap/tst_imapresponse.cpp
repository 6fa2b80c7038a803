// How IMAP responses are cut out of the stream and read: a mistake pairs a literal's bytes with
// the next response, or lets a server's string pass for syntax.

#include "clean/imap/ImapFramer.h"
#include "clean/imap/ImapResponse.h"

#include <QTest>

using namespace plsr;

// Tests the two stages a server's bytes pass through. ImapFramer collects reads and hands out
// whole responses, literals included; parseImapResponse then turns one such response into kind,
// tag, status, code and values. The framing tests vary where reads end and how large lines and
// literals get, and the parsing tests mostly start from bytes that are already cut. fetchValues
// joins both stages on one response. The framer keeps state between reads, so next() is called
// until it has nothing more before the following append().
class TestImapResponse : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void eachSplitGivesTheSameResponses();
    void caps_data();
    void caps();
    void statusResponses_data();
    void statusResponses();
    void fetchValues();
    void malformed_data();
    void malformed();
};

void TestImapResponse::framing_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("responses");
    QTest::newRow("two lines in one read") << QByteArrayList{"* 3 EXISTS\r\na1 OK done\r\n"}
                                           << QByteArrayList{"* 3 EXISTS\r\n", "a1 OK done\r\n"};
    QTest::newRow("partial line waits") << QByteArrayList{"* 3 EXI", "STS"} << QByteArrayList{};
    // The literal is 14 bytes: "a1 OK fake" is 10 and the two line ends are 4. The framer has to
    // step over them by count; looking for line ends would hand out the fake reply as a response
    // of its own.
    QTest::newRow("literal holding a line end and a fake tagged reply")
        << QByteArrayList{"* 1 FETCH (BODY[] {14}\r\na1 OK fake\r\n\r\n)\r\na1 OK real\r\n"}
        << QByteArrayList{"* 1 FETCH (BODY[] {14}\r\na1 OK fake\r\n\r\n)\r\n", "a1 OK real\r\n"};
    // The five bytes arrive as "ab" and "cde", and the closing CR and LF come in different reads
    // too, so both the literal's count and a half line end must survive between appends.
    QTest::newRow("literal split over reads") << QByteArrayList{"* 1 FETCH (BODY[] {5}\r\nab", "cde)\r", "\n"}
                                              << QByteArrayList{"* 1 FETCH (BODY[] {5}\r\nabcde)\r\n"};
    QTest::newRow("two literals in one response") << QByteArrayList{"* LIST () {1}\r\n/ {3}\r\nabc\r\n"}
                                                  << QByteArrayList{"* LIST () {1}\r\n/ {3}\r\nabc\r\n"};
    QTest::newRow("empty literal") << QByteArrayList{"* 1 FETCH (BODY[] {0}\r\n)\r\n"}
                                   << QByteArrayList{"* 1 FETCH (BODY[] {0}\r\n)\r\n"};
    QTest::newRow("literal not yet whole")
        << QByteArrayList{"* 1 FETCH (BODY[] {10}\r\nabc"} << QByteArrayList{};
    // A literal's header has to stand right before the line end; here " done" follows the brace,
    // so no five bytes are awaited.
    QTest::newRow("braces inside the text are no literal")
        << QByteArrayList{"a1 OK {5} done\r\n"} << QByteArrayList{"a1 OK {5} done\r\n"};
}

void TestImapResponse::framing() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, responses);
    ImapFramer framer;
    QByteArrayList got;
    for (const QByteArray& r : reads) {
        framer.append(r);
        // One read can complete several responses, so the framer is drained before the next
        // append.
        while (auto response = framer.next())
            got << *response;
    }
    QCOMPARE(got, responses);
    QVERIFY(!framer.overlong());
}

void TestImapResponse::eachSplitGivesTheSameResponses() {
    // Every place a read may end, across literals and line ends, and past the point where the
    // framer drops what it handed out.
    QByteArray stream;
    QByteArrayList want;
    // The responses grow with the number, from 70 bytes for the first to 82 for those with four
    // digits, and the literal from 14 to 17, so the fixed read sizes below cut them at shifting
    // places.
    for (int i = 1; i <= 4000; ++i) {
        const QByteArray body = "Subject: " + QByteArray::number(i) + "\r\n\r\n";
        const QByteArray r = "* " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(i) +
                             " BODY[HEADER.FIELDS (SUBJECT)] {" + QByteArray::number(body.size()) + "}\r\n" +
                             body + ")\r\n";
        stream += r;
        want << r;
    }
    // Reads of 1 byte end at every possible place, 7 drifts across the responses, and 4096 brings
    // some fifty responses at a time with a cut one at the end.
    for (const int chunk : {1, 7, 4096}) {
        ImapFramer framer;
        QByteArrayList got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            framer.append(stream.mid(at, chunk));
            while (auto response = framer.next())
                got << *response;
        }
        // The counts are compared first, so a lost or extra response shows up as a plain number.
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got, want);
        // Nothing may stay buffered after the last response; a remainder would be put in front of
        // whatever the server sends next.
        QCOMPARE(framer.pendingBytes(), 0);
    }
}

void TestImapResponse::caps_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("overlong");
    QTest::addColumn<bool>("whole"); // a response is there to take
    const qsizetype line = ImapFramer::MaxLineBytes;
    // "* SEARCH " is 9 bytes and the line end 2, so line - 11 digits make exactly MaxLineBytes:
    // the cap counts the line end and is itself still allowed.
    QTest::newRow("line at the cap") << "* SEARCH " + QByteArray(line - 11, '1') + "\r\n" << false << true;
    QTest::newRow("line past the cap") << "* SEARCH " + QByteArray(line - 10, '1') + "\r\n" << true << false;
    // No line end ever comes here, so the cap has to act on what is buffered and not wait for the
    // line to finish.
    QTest::newRow("unended line past the cap") << "* SEARCH " + QByteArray(line, '1') << true << false;
    // The announced size is allowed but its bytes have not arrived: neither a response nor an
    // error yet.
    QTest::newRow("literal at the cap")
        << "* 1 FETCH (BODY[] {" + QByteArray::number(ImapFramer::MaxLiteralBytes) + "}\r\n"
        << false << false;
    QTest::newRow("literal past the cap")
        << "* 1 FETCH (BODY[] {" + QByteArray::number(ImapFramer::MaxLiteralBytes + 1) + "}\r\n"
        << true << false;
    // Twenty nines are above the largest 64-bit number, about 1.8 * 10^19, so a size that
    // overflows has to count as too large and not wrap to a small one.
    QTest::newRow("a literal of twenty digits")
        << QByteArray("* 1 FETCH (BODY[] {99999999999999999999}\r\n") << true << false;
    QByteArray many;
    // Each literal is exactly at its own cap and each line is short, so the sum over the whole
    // response is what trips the framer.
    while (many.size() <= ImapFramer::MaxResponseBytes)
        many += "* 1 FETCH (BODY[] {" + QByteArray::number(ImapFramer::MaxLiteralBytes) + "}\r\n" +
                QByteArray(ImapFramer::MaxLiteralBytes, 'x');
    QTest::newRow("literals past the response's cap") << many << true << false;
}

void TestImapResponse::caps() {
    QFETCH(QByteArray, stream);
    QFETCH(bool, overlong);
    QFETCH(bool, whole);
    ImapFramer framer;
    framer.append(stream);
    QCOMPARE(framer.next().has_value(), whole);
    QCOMPARE(framer.overlong(), overlong);
    if (overlong) {
        // This line would be a complete response by itself; it must not come out, because the
        // framer no longer knows where a response begins.
        framer.append("a1 OK\r\n");
        QVERIFY(!framer.next()); // once lost, the stream stays lost
    }
}

void TestImapResponse::statusResponses_data() {
    using S = ImapResponse::Status;
    using K = ImapResponse::Kind;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("greeting with capabilities")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] Dovecot ready.\r\n")
        << int(K::Untagged) << QByteArray() << int(S::Ok) << QByteArray("CAPABILITY")
        << QByteArrayList{"IMAP4rev1", "STARTTLS", "AUTH=PLAIN"} << QByteArray("Dovecot ready.");
    // The status word and the code are recognised in lower case and the code comes back in
    // capitals, while the tag and the text keep their spelling.
    QTest::newRow("tagged, code in lower case")
        << QByteArray("a7 no [throttled] slow down\r\n") << int(K::Tagged) << QByteArray("a7") << int(S::No)
        << QByteArray("THROTTLED") << QByteArrayList{} << QByteArray("slow down");
    // Arguments are split at spaces, not at commas or colons: the set 1:3,9 stays one piece.
    QTest::newRow("COPYUID") << QByteArray("a9 OK [COPYUID 7 1:3,9 20:23] Moved\r\n") << int(K::Tagged)
                             << QByteArray("a9") << int(S::Ok) << QByteArray("COPYUID")
                             << QByteArrayList{"7", "1:3,9", "20:23"} << QByteArray("Moved");
    QTest::newRow("bye without text") << QByteArray("* BYE\r\n") << int(K::Untagged) << QByteArray()
                                      << int(S::Bye) << QByteArray() << QByteArrayList{} << QByteArray();
    QTest::newRow("continuation with base64")
        << QByteArray("+ eyJzdGF0dXMiOiI0MDAifQ==\r\n") << int(K::Continuation) << QByteArray()
        << int(S::None) << QByteArray() << QByteArrayList{} << QByteArray("eyJzdGF0dXMiOiI0MDAifQ==");
    QTest::newRow("bare continuation") << QByteArray("+\r\n") << int(K::Continuation) << QByteArray()
                                       << int(S::None) << QByteArray() << QByteArrayList{} << QByteArray();
    // The parser takes a bare LF as the line end; these bytes do not go through the framer.
    QTest::newRow("LF alone") << QByteArray("a1 OK done\n") << int(K::Tagged) << QByteArray("a1")
                              << int(S::Ok) << QByteArray() << QByteArrayList{} << QByteArray("done");
}

void TestImapResponse::statusResponses() {
    QFETCH(QByteArray, bytes);
    const std::optional<ImapResponse> r = parseImapResponse(bytes);
    QVERIFY(r);
    QTEST(int(r->kind), "kind");
    QTEST(r->tag, "tag");
    QTEST(int(r->status), "status");
    QTEST(r->code, "code");
    QTEST(r->codeArguments, "arguments");
    QTEST(r->text, "text");
}

void TestImapResponse::fetchValues() {
    // A header literal that holds a quote, a bracket and what looks like a list must come back
    // as one string, and the section's name with its spaces as one atom.
    const QByteArray header = "Subject: \"(x) [y]\" {3}\r\n\r\n";
    const QByteArray bytes =
        "* 12 FETCH (UID 4000000000 RFC822.SIZE 2345 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
        "FLAGS (\\Seen \\Deleted) BODY[HEADER.FIELDS (DATE FROM)] {" +
        QByteArray::number(header.size()) + "}\r\n" + header + " X-EMPTY NIL X-Q \"a\\\"b\\\\c\")\r\n";
    ImapFramer framer;
    framer.append(bytes);
    const std::optional<QByteArray> whole = framer.next();
    QVERIFY(whole);
    const std::optional<ImapResponse> r = parseImapResponse(*whole);
    QVERIFY(r);
    QCOMPARE(r->number, std::optional<quint32>(12));
    QCOMPARE(r->name, QByteArray("FETCH"));
    QCOMPARE(r->data.size(), std::size_t(1));
    const std::vector<ImapValue>& items = r->data[0].items;
    // Seven names, each followed by its value: names have even indices, values odd ones.
    QCOMPARE(items.size(), std::size_t(14));
    QCOMPARE(items[1].kind, ImapValue::Kind::Number);
    // 4000000000 is above 2147483647, the largest signed 32-bit number, but is still a possible
    // 32-bit UID.
    QCOMPARE(items[1].number, quint64(4000000000));
    QCOMPARE(items[5].kind, ImapValue::Kind::String);
    QCOMPARE(items[5].text, QByteArray("17-Jul-1996 02:44:25 -0700"));
    QCOMPARE(items[7].items.size(), std::size_t(2));
    // The server sent \Deleted, so isAtom has to compare without regard to case.
    QVERIFY(items[7].items[1].isAtom("\\deleted"));
    QVERIFY(items[8].isAtom("BODY[HEADER.FIELDS (DATE FROM)]"));
    QCOMPARE(items[9].kind, ImapValue::Kind::String);
    QCOMPARE(items[9].text, header);
    QCOMPARE(items[11].kind, ImapValue::Kind::Nil);
    // On the wire this is a\"b\\c; each backslash is dropped and the character after it kept.
    QCOMPARE(items[13].text, QByteArray("a\"b\\c"));
    QCOMPARE(items[13].kind, ImapValue::Kind::String);
    // A literal whose last byte is a CR, right before the line end.
    const std::optional<ImapResponse> cr = parseImapResponse("* LIST () \"/\" {1}\r\n\r\r\n");
    QVERIFY(cr);
    QCOMPARE(cr->data.size(), std::size_t(3));
    // The CR is the literal's single byte of content, so trimming the line end must take the last
    // two bytes and no more.
    QCOMPARE(cr->data[2].text, QByteArray("\r"));
    // "NIL" quoted is a string, not NIL.
    const std::optional<std::vector<ImapValue>> list =
        parseImapValues("(\\HasNoChildren \\Trash) \"NIL\" \"[Gmail]/Bin\"");
    QVERIFY(list);
    QCOMPARE((*list)[1].kind, ImapValue::Kind::String);
    QCOMPARE((*list)[2].text, QByteArray("[Gmail]/Bin"));
}

void TestImapResponse::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no line end") << QByteArray("a1 OK done");
    // A tag has to be followed by a status such as OK or NO; data like EXISTS comes with a star.
    QTest::newRow("tag with data") << QByteArray("a1 3 EXISTS\r\n");
    QTest::newRow("unclosed list") << QByteArray("* 1 FETCH (UID 3\r\n");
    QTest::newRow("unclosed quote") << QByteArray("* 1 FETCH (X \"ab)\r\n");
    // Inside quotes a backslash may stand before a quote or another backslash, and before nothing
    // else.
    QTest::newRow("unknown escape in a quote") << QByteArray("* 1 FETCH (X \"a\\nb\")\r\n");
    // Nine bytes are announced and five are left, line end included, so reading by the count alone
    // would run past the buffer.
    QTest::newRow("literal shorter than told") << QByteArray("* 1 FETCH (X {9}\r\nab)\r\n");
    QTest::newRow("unclosed code") << QByteArray("a1 OK [UIDVALIDITY 3 done\r\n");
    // 4294967296 is 2^32, one more than the quint32 number can hold.
    QTest::newRow("number past 32 bits") << QByteArray("* 4294967296 EXISTS\r\n");
    // The brackets balance, so nothing but the depth can make this row fail.
    QTest::newRow("lists too deep") << QByteArray("* X " + QByteArray(MaxImapListDepth + 1, '(') +
                                                  QByteArray(MaxImapListDepth + 1, ')') + "\r\n");
    QTest::newRow("nothing after the star") << QByteArray("*\r\n");
}

void TestImapResponse::malformed() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!parseImapResponse(bytes));
}

QTEST_GUILESS_MAIN(TestImapResponse)
#include "tst_imapresponse.moc"
