// The filters as UID SEARCH criteria: the server's answer may only be wider than the filter,
// never narrower (a message it leaves out is one the filter would have deleted), and nothing the
// user types can change the command.

#include "clean/imap/ImapSearchQuery.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace plsr;

namespace {

// Builds UID SEARCH commands from filters at a fixed moment and checks them in three ways. The
// table compares the exact pieces for servers with different abilities, an empty list meaning that
// no search is sent. The age test runs the filter itself beside the query and requires that a
// message the filter selects also lies before the query's date, whatever zone it is read in. The
// last test reads the command back as a server would and requires that typed text comes out as
// string values and nothing else.
const QDateTime kNow(QDate(2027, 1, 5), QTime(12, 0), Qt::UTC);

// The queries table fills this by position, as in {false, true, true}, so the order of the fields
// matters.
struct Server {
    bool literalPlus = false;
    bool literalMinus = false;
    bool words = false;
};

ImapSearchServer serverOf(const Server& s) {
    ImapSearchServer server;
    server.literalPlus = s.literalPlus;
    server.literalMinus = s.literalMinus;
    server.matchesWords = s.words;
    return server;
}

// The date after SENTBEFORE in a query's text.
QDate sentBefore(const QByteArray& query) {
    const qsizetype at = query.indexOf("SENTBEFORE ");
    if (at < 0)
        return {};
    const QByteArray text = query.mid(at + 11).split(' ').front();
    // IMAP dates carry English month names, which the C locale reads on any machine. A missing or
    // unreadable date gives an invalid QDate, which the caller checks before comparing.
    return QLocale::c().toDate(QString::fromLatin1(text), QStringLiteral("d-MMM-yyyy"));
}

} // namespace

// addColumn and QFETCH pass values through QVariant, so these types have to be declared as
// metatypes before the first test uses them.
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(plsr::MessageFilter)

class TestImapSearchQuery : public QObject {
    Q_OBJECT
private slots:
    void queries_data();
    void queries();
    void ageIsNeverNarrowerThanTheFilter();
    void typedTextNeverChangesTheCommand_data();
    void typedTextNeverChangesTheCommand();
};

void TestImapSearchQuery::queries_data() {
    QTest::addColumn<MessageFilter>("filter");
    QTest::addColumn<Server>("server");
    QTest::addColumn<QByteArrayList>("pieces"); // empty: no query, the whole list is read
    const Server plain;
    const Server plus{true, false, false};
    const Server minus{false, true, false};
    const Server gmail{false, true, true};
    const auto filter = [](std::optional<qint32> days, std::optional<qint64> larger, const QString& from,
                           const QString& subject, std::optional<qint32> keep = std::nullopt) {
        MessageFilter f;
        f.olderThanDays = days;
        f.largerThan = larger;
        f.fromContains = from;
        f.subjectContains = subject;
        f.keepNewest = keep;
        return f;
    };
    QTest::newRow("no criterion") << filter({}, {}, {}, {}) << plain << QByteArrayList{};
    // 30 days before noon of 5 Jan is 6 Dec; three days wider.
    QTest::newRow("age") << filter(30, {}, {}, {}) << plain
                         << QByteArrayList{"UID SEARCH OR SENTBEFORE 9-Dec-2026 BEFORE 9-Dec-2026"};
    // 2147483647 days are more than five million years, a date no four-digit IMAP year can name.
    // The criterion is dropped, which widens the search.
    QTest::newRow("age before year 1 is no criterion")
        << filter(std::numeric_limits<qint32>::max(), {}, {}, {}) << plain << QByteArrayList{};
    QTest::newRow("size") << filter({}, 1024, {}, {}) << plain << QByteArrayList{"UID SEARCH LARGER 1024"};
    // 2^40 does not fit IMAP's 32-bit number, so 2^32 - 1 is sent. The lower limit finds more
    // messages than the filter wants, not fewer.
    QTest::newRow("size past 32 bits: the largest IMAP can say")
        << filter({}, qint64(1) << 40, {}, {}) << plain << QByteArrayList{"UID SEARCH LARGER 4294967295"};
    QTest::newRow("sender") << filter({}, {}, QStringLiteral("deals@shop.example"), {}) << plain
                            << QByteArrayList{"UID SEARCH FROM \"deals@shop.example\""};
    // A server may give an address as John Smith <js@x>, without the quotes: each word alone.
    QTest::newRow("sender with quotes and brackets")
        << filter({}, {}, QStringLiteral("\"John Smith\" <js@x>"), {}) << plain
        << QByteArrayList{"UID SEARCH FROM \"John\" FROM \"Smith\" FROM \"js@x\""};
    QTest::newRow("blanks only: no criterion")
        << filter({}, {}, {}, QStringLiteral(" \t ")) << plain << QByteArrayList{};
    // One day before 5 Jan is 4 Jan, and three days wider makes 7 Jan, which lies after the search
    // itself. OR binds just the two date keys; the keys after them are joined by AND.
    QTest::newRow("all together, one AND")
        << filter(1, 10, QStringLiteral("ann"), QStringLiteral("lunch")) << plain
        << QByteArrayList{"UID SEARCH OR SENTBEFORE 7-Jan-2027 BEFORE 7-Jan-2027 LARGER 10 FROM \"ann\" "
                          "SUBJECT \"lunch\""};
    QTest::newRow("keep newest needs the whole list")
        << filter(30, 10, QStringLiteral("ann"), {}, 5) << plain << QByteArrayList{};
    // Beyond ASCII: UTF-8 in a literal, named by CHARSET.
    QTest::newRow("UTF-8 with LITERAL+")
        << filter({}, {}, {}, QStringLiteral("Prüfung")) << plus
        << QByteArrayList{"UID SEARCH CHARSET UTF-8 SUBJECT {8+}\r\nPrüfung"};
    // A piece ends at a literal's header, where the client has to stop; the next starts with the
    // literal's content and runs on to the following header. Sizes are octets: "Jörg" has four
    // letters but five bytes. The plain word "ok" stays a quoted string.
    QTest::newRow("UTF-8 without: each literal waits for \"+\"")
        << filter({}, {}, QStringLiteral("Jörg"), QStringLiteral("Prüfung ok")) << plain
        << QByteArrayList{"UID SEARCH CHARSET UTF-8 FROM {5}", "Jörg SUBJECT {8}", "Prüfung SUBJECT \"ok\""};
    QTest::newRow("UTF-8 under LITERAL-, short")
        << filter({}, {}, QStringLiteral("Jörg"), {}) << minus
        << QByteArrayList{"UID SEARCH CHARSET UTF-8 FROM {5+}\r\nJörg"};
    // 4095 letters and a two-byte "ö" are 4096 characters but 4097 octets, so counting characters
    // would wrongly find it within the limit.
    const QString long4097 = QString(4095, u'x') + QStringLiteral("ö");
    QTest::newRow("UTF-8 under LITERAL-, past 4096 octets")
        << filter({}, {}, long4097, {}) << minus
        << QByteArrayList{"UID SEARCH CHARSET UTF-8 FROM {4097}", long4097.toUtf8()};
    QTest::newRow("a character past the BMP")
        << filter({}, {}, {}, QStringLiteral("\U0001F600")) << plus
        << QByteArrayList{"UID SEARCH CHARSET UTF-8 SUBJECT {4+}\r\n\xF0\x9F\x98\x80"};
    // A lone surrogate has no UTF-8 form, so it splits the text as a blank would. Both halves are
    // ASCII, hence no CHARSET.
    QTest::newRow("half a surrogate pair ends a word")
        << filter({}, {}, {}, QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd")) << plain
        << QByteArrayList{"UID SEARCH SUBJECT \"ab\" SUBJECT \"cd\""};
    // Gmail matches words, not substrings: only what it judges as we do.
    QTest::newRow("Gmail: sender alone, no query")
        << filter({}, {}, QStringLiteral("shop"), {}) << gmail << QByteArrayList{};
    // Leaving the sender out can only widen the answer.
    QTest::newRow("Gmail: size and sender, size only")
        << filter({}, 1000, QStringLiteral("shop"), {}) << gmail << QByteArrayList{"UID SEARCH LARGER 1000"};
}

void TestImapSearchQuery::queries() {
    QFETCH(MessageFilter, filter);
    QFETCH(Server, server);
    QFETCH(QByteArrayList, pieces);
    const std::optional<ImapSearchQuery> query = imapSearchQuery(filter, kNow, serverOf(server));
    QCOMPARE(query.has_value(), !pieces.isEmpty());
    if (!query)
        return;
    QCOMPARE(query->pieces, pieces);
    // The flag has to agree with the command text.
    QCOMPARE(query->utf8, pieces.front().contains("CHARSET UTF-8"));
}

// Every message the filter calls older than N days, in any zone a Date may name, is earlier than
// SENTBEFORE's date as a server reads it, in the Date's own zone or in any zone of its own, even
// when the choice is made a day after the search.
void TestImapSearchQuery::ageIsNeverNarrowerThanTheFilter() {
    for (const qint32 days : {0, 1, 30, 365}) {
        MessageFilter filter;
        filter.olderThanDays = days;
        for (const int searchHour : {0, 1, 12, 23}) {
            const QDateTime searched(QDate(2027, 3, 28), QTime(searchHour, 59, 59), Qt::UTC);
            const std::optional<ImapSearchQuery> query = imapSearchQuery(filter, searched, {});
            QVERIFY(query);
            const QDate limit = sentBefore(query->pieces.front());
            QVERIFY(limit.isValid());
            for (const int chosenLaterHours : {0, 5, 24}) {
                const QDateTime chosenAt = searched.addSecs(chosenLaterHours * 3600);
                // Just old enough when chosen: a second past the edge.
                const QDateTime sent = chosenAt.addSecs(-qint64(days) * 86400 - 1);
                MessageSummary m;
                m.date = sent;
                // Makes sure the filter really selects this message; otherwise the date check
                // below would prove nothing.
                QCOMPARE(selectMessages({m}, filter, chosenAt).size(), std::size_t(1));
                // The tightest case: with 0 days, searched on 28 Mar at 23:59:59 and chosen 24
                // hours later, the message is from 29 Mar 23:59:58 UTC. At +14 hours that reads as
                // 30 Mar, still before the limit of 31 Mar, three days after the search.
                for (const int zoneMinutes : {-12 * 60, -5 * 60, 0, 5 * 60 + 30, 14 * 60}) {
                    const QDate read = sent.toTimeZone(QTimeZone(zoneMinutes * 60)).date();
                    QVERIFY2(read < limit,
                             qPrintable(QStringLiteral("%1 days, searched %2, read as %3, limit %4")
                                            .arg(days)
                                            .arg(searched.toString(Qt::ISODate), read.toString(Qt::ISODate),
                                                 limit.toString(Qt::ISODate))));
                }
            }
        }
    }
}

void TestImapSearchQuery::typedTextNeverChangesTheCommand_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("line end and a command") << QStringLiteral("x\r\nA1 DELETE INBOX");
    QTest::newRow("bare LF") << QStringLiteral("x\nA1 LOGOUT");
    QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\\\" FROM x");
    // The length is given because a plain C string would end at the NUL and leave just "a".
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3);
    QTest::newRow("a literal's header") << QStringLiteral("{5}\r\nhello");
    QTest::newRow("8-bit and a line end") << QStringLiteral("Grüße\r\nA1 LOGOUT");
}

// Parsed as the server would: the criteria end where the query ends, and each string is one of
// the typed words.
void TestImapSearchQuery::typedTextNeverChangesTheCommand() {
    QFETCH(QString, typed);
    for (const bool literalPlus : {false, true}) {
        MessageFilter filter;
        filter.subjectContains = typed;
        ImapSearchServer server;
        server.literalPlus = literalPlus;
        const std::optional<ImapSearchQuery> query = imapSearchQuery(filter, kNow, server);
        QVERIFY(query);
        // Where a piece ends in a literal's header, the line end belongs between it and the
        // content, so joining this way gives the bytes the server reads. Both literal forms can
        // then be parsed alike.
        QByteArray text = query->pieces.join("\r\n");
        QStringList strings;
        // Moves past "UID SEARCH " to the first key; the optional charset, 14 bytes with its
        // blank, is skipped next.
        qsizetype i = text.indexOf(' ', text.indexOf("SEARCH") + 1) + 1;
        if (text.mid(i).startsWith("CHARSET UTF-8 "))
            i += 14;
        while (i < text.size()) {
            QVERIFY2(text.mid(i).startsWith("SUBJECT "), text.mid(i).constData());
            i += 8;
            QByteArray value;
            if (text[i] == '"') {
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    // An escaped character is content, so a quote after a backslash does not close
                    // the string.
                    if (text[i] == '\\')
                        ++i;
                    QVERIFY(text[i] != '\r' && text[i] != '\n' && text[i] != '\0');
                    value += text[i];
                }
                QVERIFY(i < text.size());
                ++i;
            } else {
                QCOMPARE(text[i], '{');
                const qsizetype close = text.indexOf('}', i);
                // The "+" of a {8+} header is removed before the number is read.
                const qsizetype size = text.mid(i + 1, close - i - 1).replace("+", "").toLongLong();
                QVERIFY(text.mid(close + 1).startsWith("\r\n"));
                // Taken by count, three bytes after the brace to pass "}" and the line end. If the
                // announced size were wrong, the next key or blank would not be where the loop
                // expects it.
                value = text.mid(close + 3, size);
                i = close + 3 + size;
            }
            strings << QString::fromUtf8(value);
            // Each value has to occur in the typed text as it stands, so an escape left in or a
            // byte added would show here.
            QVERIFY(typed.contains(strings.back()));
            if (i < text.size()) {
                QCOMPARE(text[i], ' ');
                ++i;
            }
        }
        // Without this, a command with no criteria at all would pass, as the loop would have had
        // nothing to check.
        QVERIFY(!strings.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestImapSearchQuery)
#include "tst_imapsearchquery.moc"
