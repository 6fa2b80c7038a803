// The header fields the list of messages shows: which lines make up a field, how its words are
// decoded, which dates read as a moment, and how much of a field is kept.

#include "clean/HeaderFields.h"

#include <QTest>
#include <QTimeZone>

using namespace plsr;

// The tests hand HeaderFields its lines one by one, without line ends, and then ask for the result
// through fill() or digest(). parseMessageDate() is also called directly.
class TestHeaderFields : public QObject {
    Q_OBJECT
private slots:
    void digestTellsHeadersApart();
    void fields_data();
    void fields();
    void dates_data();
    void dates();
    void fieldOverTheCap();
};

void TestHeaderFields::fields_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");

    // The second field has no space after its colon, which must not matter.
    QTest::newRow("plain, names in any case")
        << QByteArrayList{"Received: x", "FROM: Ann <ann@example.org>", "subject:Hello"}
        << QStringLiteral("Ann <ann@example.org>") << QStringLiteral("Hello");
    // The line break goes but the white space that opens the next line stays: two spaces remain
    // two, and the tab is shown as a space.
    QTest::newRow("folded, with a tab, the white space kept")
        << QByteArrayList{"Subject: one", "  two", "\tthree", "From: a@b", " (Ann)"}
        << QStringLiteral("a@b (Ann)") << QStringLiteral("one  two three");
    QTest::newRow("a folded line of another field goes on that one")
        << QByteArrayList{"Subject: s", "X-Long: a", " Subject: not this"} << QString()
        << QStringLiteral("s");
    // In the Q form "=E9" stands for one byte and "_" for a space, so "Caf=E9_cr=E8me" comes out
    // as two words.
    QTest::newRow("UTF-8 in B, ISO-8859-1 in Q")
        << QByteArrayList{"From: =?UTF-8?B?w6lsw6h2ZQ==?= <e@x>", "Subject: =?iso-8859-1?q?Caf=E9_cr=E8me?="}
        << QStringLiteral("\u00e9l\u00e8ve <e@x>") << QStringLiteral("Caf\u00e9 cr\u00e8me");
    // The bytes of the euro sign are spread over two encoded words, so the bytes must be joined
    // before they are turned into text. The space between two adjacent encoded words is dropped,
    // while those around the plain "and" stay.
    QTest::newRow("adjacent words joined, a character split between them")
        << QByteArrayList{"Subject: =?UTF-8?B?4oI=?= =?UTF-8?B?rHVybw==?= and =?UTF-8?Q?x?="} << QString()
        << QStringLiteral("\u20acuro and x");
    // Byte 0x80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so the row
    // fails if the charset is not honoured. The "*fr" must be cut off before the charset is looked
    // up.
    QTest::newRow("a language tag, a charset Qt knows beyond the two")
        << QByteArrayList{"Subject: =?windows-1252*fr?Q?=80?="} << QString() << QStringLiteral("\u20ac");
    // The spaces between these words stay too: only words that decode are joined.
    QTest::newRow("unknown charset and broken words stay as they came")
        << QByteArrayList{"Subject: =?x-none?Q?a?= =?UTF-8?B?!!?= =?UTF-8?Q?=G1?="} << QString()
        << QStringLiteral("=?x-none?Q?a?= =?UTF-8?B?!!?= =?UTF-8?Q?=G1?=");
    // The lone byte 0xF6 before an "r" is not valid UTF-8, so the second value falls back to
    // ISO-8859-1 and both give the same name.
    QTest::newRow("raw bytes: UTF-8, else ISO-8859-1")
        << QByteArrayList{"From: J\xc3\xb6rg", "Subject: J\xf6rg"} << QStringLiteral("J\u00f6rg")
        << QStringLiteral("J\u00f6rg");
    // The subject's control characters appear only once its word is decoded, so the replacement
    // has to work on decoded text. Only the escape character itself is replaced; the "[31m" after
    // it remains.
    QTest::newRow("control characters, raw or encoded, as the status line shows them")
        << QByteArrayList{"From: a\x1b[31mb", "Subject: =?UTF-8?Q?x=07y=E2=80=AEz?="}
        << QStringLiteral("a\ufffd[31mb") << QStringLiteral("x\ufffdy\ufffdz");
    QTest::newRow("the first of a repeated field counts")
        << QByteArrayList{"Subject: first", "Subject: second"} << QString() << QStringLiteral("first");
    QTest::newRow("nothing after the end of the header")
        << QByteArrayList{"Subject: s", "", "From: body@x"} << QString() << QStringLiteral("s");
    QTest::newRow("missing fields are empty") << QByteArrayList{"To: x"} << QString() << QString();
}

// A folded line may follow any line, so fill() is called only after the last one.
void TestHeaderFields::fields() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    HeaderFields fields;
    for (const QByteArray& line : lines)
        fields.addLine(line);
    MessageSummary summary;
    fields.fill(summary);
    QCOMPARE(summary.from, from);
    QCOMPARE(summary.subject, subject);
    // No row holds a Date field, so the date must stay unset rather than take a default.
    QVERIFY(!summary.date);
}

void TestHeaderFields::dates_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("utc"); // empty: unknown

    QTest::newRow("regular") << QByteArray("Mon, 7 Dec 2026 10:20:30 +0100") << "2026-12-07T09:20:30Z";
    QTest::newRow("no weekday, no seconds, GMT")
        << QByteArray("7 Dec 2026 10:20 GMT") << "2026-12-07T10:20:00Z";
    // A year of 05 gets 2000 added and the 99 of the next row 1900; three digits also count from
    // 1900, so 103 is 2003.
    QTest::newRow("two-digit year before 50, UT")
        << QByteArray("1 jan 05 00:00:00 UT") << "2005-01-01T00:00:00Z";
    QTest::newRow("two-digit year from 50, EST")
        << QByteArray("Fri, 1 Jan 99 00:00:00 EST") << "1999-01-01T05:00:00Z";
    QTest::newRow("three-digit year") << QByteArray("1 Jan 103 12:00:00 +0000") << "2003-01-01T12:00:00Z";
    // PDT is seven hours behind UTC: 09:55:06 becomes 16:55:06. The comments in brackets count as
    // white space, in the middle as at the end.
    QTest::newRow("comments, folded white space, PDT")
        << QByteArray("Fri, 21 Nov 1997 (x) 09:55:06 \t PDT (Pacific)") << "1997-11-21T16:55:06Z";
    QTest::newRow("military zone letter as UTC")
        << QByteArray("1 Jan 2020 00:00:00 Q") << "2020-01-01T00:00:00Z";
    QTest::newRow("no zone as UTC") << QByteArray("1 Jan 2020 00:00:00") << "2020-01-01T00:00:00Z";
    // QTime has no second 60, so the leap second is read as 59 instead of making the date unknown.
    QTest::newRow("leap second") << QByteArray("31 Dec 2016 23:59:60 +0000") << "2016-12-31T23:59:59Z";
    QTest::newRow("missing") << QByteArray() << QString();
    // A day the month lacks makes the date unknown; it does not roll over into March.
    QTest::newRow("no such day") << QByteArray("31 Feb 2026 10:00:00 +0000") << QString();
    QTest::newRow("no such hour") << QByteArray("7 Dec 2026 25:00:00 +0000") << QString();
    QTest::newRow("no such month") << QByteArray("7 Dez 2026 10:00:00 +0000") << QString();
    // A zone that is there but malformed makes the date unknown, unlike a missing one, which reads
    // as UTC.
    QTest::newRow("broken zone") << QByteArray("7 Dec 2026 10:00:00 +01") << QString();
    QTest::newRow("zone past fourteen hours") << QByteArray("1 Jul 2003 10:52:37 +2200") << QString();
    // Fourteen hours is still accepted: 10:52:37 less 14 hours is 20:52:37 on the day before, here
    // across the end of a month.
    QTest::newRow("zone at fourteen hours")
        << QByteArray("1 Jul 2003 10:52:37 +1400") << "2003-06-30T20:52:37Z";
    QTest::newRow("words") << QByteArray("yesterday at noon") << QString();
    QTest::newRow("ISO form") << QByteArray("2026-12-07T10:20:30Z") << QString();
}

// Each readable date is checked twice, parsed directly and through HeaderFields. Rows with an
// unknown date return before the second part.
void TestHeaderFields::dates() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, utc);
    const std::optional<QDateTime> date = parseMessageDate(raw);
    if (utc.isEmpty()) {
        QVERIFY2(!date, qPrintable(date ? date->toString(Qt::ISODate) : QString()));
        return;
    }
    QVERIFY(date);
    QCOMPARE(date->toUTC().toString(Qt::ISODate), utc);

    // The same through the field reader, folded after the first word.
    const qsizetype fold = raw.indexOf(' ');
    HeaderFields fields;
    fields.addLine("Date: " + raw.left(fold));
    // The rest starts with the space found above, which makes it a folded line: "Date: Mon," is
    // followed by " 7 Dec 2026 10:20:30 +0100".
    fields.addLine(raw.mid(fold));
    MessageSummary summary;
    fields.fill(summary);
    QVERIFY(summary.date);
    QCOMPARE(*summary.date, *date);
}

void TestHeaderFields::fieldOverTheCap() {
    // A field of any length keeps its first MaxFieldBytes; a field after it is still read.
    HeaderFields fields;
    // This leaves room for one more byte at most. The folded lines below start with a space, so no
    // 'b' can get in.
    fields.addLine("Subject: " + QByteArray(HeaderFields::MaxFieldBytes - 1, 'a'));
    for (int i = 0; i < 1000; ++i)
        fields.addLine(" " + QByteArray(1000, 'b'));
    // The reader must notice a new field even while it is dropping the excess of the one before.
    fields.addLine("From: after@x");
    MessageSummary summary;
    fields.fill(summary);
    // The value less its first space: MaxFieldBytes - 1 of 'a', then " " and nothing more.
    QCOMPARE(summary.subject, QString(HeaderFields::MaxFieldBytes - 1, u'a'));
    QCOMPARE(summary.from, QStringLiteral("after@x"));
}

void TestHeaderFields::digestTellsHeadersApart() {
    // A new reader for each list keeps fields of one header from reaching the digest of the next.
    const auto digestOf = [](const QByteArrayList& lines) {
        HeaderFields fields;
        for (const QByteArray& line : lines)
            fields.addLine(line);
        return fields.digest();
    };
    // The comparison below leaves out Received and adds X-Spam, yet expects the same digest: only
    // the date, sender, subject and Message-ID count.
    const QByteArrayList base{"Date: 1 Mar 2024 10:00:00 +0000", "From: a@x", "Subject: hello",
                              "Message-ID: <1@x>", "Received: by relay"};
    const quint64 digest = digestOf(base);
    // The same shown fields, in another order, among other fields, folded otherwise at the ends.
    QCOMPARE(digestOf({"X-Spam: yes", "Message-ID: <1@x>", "Subject: hello  ", "From: a@x",
                       "Date: 1 Mar 2024 10:00:00 +0000"}),
             digest);
    // Another message under the same id and size: one field differs, or text moved between two.
    QVERIFY(digestOf({"Date: 1 Mar 2024 10:00:00 +0000", "From: a@x", "Subject: hello",
                      "Message-ID: <2@x>"}) != digest);
    // Only the case of one letter differs, so values must not be folded to one case before they
    // are hashed.
    QVERIFY(digestOf({"Date: 1 Mar 2024 10:00:00 +0000", "From: a@x", "Subject: hellO",
                      "Message-ID: <1@x>"}) != digest);
    // Sender and subject simply run together would read "a@xhello" here as in the base, so the
    // digest has to mark where one field ends.
    QVERIFY(digestOf({"Date: 1 Mar 2024 10:00:00 +0000", "From: a@xhello",
                      "Subject:", "Message-ID: <1@x>"}) != digest);
    // The fields after the header's end are the body's.
    QCOMPARE(digestOf(base + QByteArrayList{"", "Subject: other"}), digest);
}

QTEST_APPLESS_MAIN(TestHeaderFields)
#include "tst_headerfields.moc"
