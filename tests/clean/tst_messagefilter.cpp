// The selection: each criterion on its edge, keep-newest on dates that tie or are unknown, the
// criteria together, and the sizes the command line takes.

#include "clean/MessageFilter.h"

#include <QTest>
#include <QTimeZone>

using namespace plsr;

using Numbers = QList<qint32>;

namespace {

// A fixed noon in UTC stands in for the clock. The dates in the rows are counted from it, so the
// results do not depend on the day the tests run.
const QDateTime Now(QDate(2026, 3, 29), QTime(12, 0), Qt::UTC);

// Builds a message in which a test sets just the fields its criterion looks at. The header counts
// as read, so a missing date or an empty text here means a header without that field, not a header
// that was not fetched.
MessageSummary message(qint32 number, std::optional<QDateTime> date = std::nullopt, qint64 size = 1000,
                       const QString& from = QString(), const QString& subject = QString()) {
    MessageSummary m;
    m.number = number;
    m.uidl = QStringLiteral("u%1").arg(number);
    m.size = size;
    m.date = date;
    m.from = from;
    m.subject = subject;
    m.headerRead = true;
    return m;
}

// selectMessages gives positions in the list, not message numbers: position 0 is message 1 in
// these fixtures. The numbers are gathered in the order the positions come, so a comparison checks
// the order as well as the choice.
Numbers selectedNumbers(const MessageList& list, const MessageFilter& filter, const QDateTime& now = Now) {
    Numbers numbers;
    for (const std::size_t i : selectMessages(list, filter, now))
        numbers << list[i].number;
    return numbers;
}

// Runs the selection on a list of one. Selected means that exactly this number comes back; an
// empty result gives false.
bool selectsOne(const MessageSummary& m, const MessageFilter& filter, const QDateTime& now = Now) {
    return selectedNumbers({m}, filter, now) == Numbers{m.number};
}

} // namespace

// Qt Test finds the private slots by name and runs a test once for each row of the slot with the
// same name plus _data. Renaming one of the two without the other cuts the test off from its rows.
class TestMessageFilter : public QObject {
    Q_OBJECT
private slots:
    void olderThan_data();
    void olderThan();
    void largerThan_data();
    void largerThan();
    void textContains_data();
    void textContains();
    void keepNewest_data();
    void keepNewest();
    void criteriaNarrow();
    void parseSize_data();
    void parseSize();
};

void TestMessageFilter::olderThan_data() {
    QTest::addColumn<std::optional<QDateTime>>("date");
    QTest::addColumn<qint32>("days");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QDateTime>("now");
    // The empty value needs the column's exact type: Qt Test compares the type of each value with
    // that of its column, and a bare std::nullopt would not match.
    const std::optional<QDateTime> unknown;
    QTest::newRow("exactly N days: kept") << std::optional(Now.addSecs(-7 * 86400)) << 7 << false << Now;
    // The limit itself is not old enough. Seven days are 604800 seconds: an age of 604800 is kept,
    // 604801 is selected.
    QTest::newRow("a second more: selected")
        << std::optional(Now.addSecs(-7 * 86400 - 1)) << 7 << true << Now;
    QTest::newRow("a second less: kept") << std::optional(Now.addSecs(-7 * 86400 + 1)) << 7 << false << Now;
    QTest::newRow("a year old") << std::optional(Now.addYears(-1)) << 30 << true << Now;
    // The edge is the same moment whatever zone the Date was written in.
    QTest::newRow("other zone, exactly N days")
        << std::optional(Now.addSecs(-86400).toOffsetFromUtc(-5 * 3600)) << 1 << false << Now;
    // This moment is 11:59 UTC on 28 March, written as 20:59 at +09:00. Compared by the written
    // time it would seem only 15 hours old; compared as a moment it is 86460 seconds old, over the
    // day of 86400.
    QTest::newRow("other zone, a minute more")
        << std::optional(Now.addSecs(-86400 - 60).toOffsetFromUtc(9 * 3600)) << 1 << true << Now;
    // The window counts from its local time. Berlin's clocks went forward in the night to
    // 2026-03-29, so its day before was 23 hours long: 23 and a half hours is not a day.
    QTest::newRow("across a clock change") << std::optional(Now.addSecs(-23 * 3600 - 1800)) << 1 << false
                                           << Now.toTimeZone(QTimeZone("Europe/Berlin"));
    // With 0 days the limit is now itself and the comparison stays strict: an age of one second is
    // enough.
    QTest::newRow("0 days: anything before now") << std::optional(Now.addSecs(-1)) << 0 << true << Now;
    // A future date has a negative age, so even 0 days does not take it.
    QTest::newRow("dated in the future") << std::optional(Now.addDays(3)) << 0 << false << Now;
    // Without a date there is no age to compare, and the message is kept even at the lowest limit.
    QTest::newRow("unknown date") << unknown << 0 << false << Now;
}

void TestMessageFilter::olderThan() {
    QFETCH(std::optional<QDateTime>, date);
    QFETCH(qint32, days);
    QFETCH(bool, selected);
    QFETCH(QDateTime, now);
    // Where the system lacks the Berlin zone, the converted time is invalid. That row expects
    // false, which an invalid time could also produce, so it has to fail here instead of passing
    // for the wrong reason.
    QVERIFY(now.isValid());
    MessageFilter filter;
    filter.olderThanDays = days;
    QCOMPARE(selectsOne(message(1, date), filter, now), selected);
}

void TestMessageFilter::largerThan_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("selected");
    // The limit is exclusive: 10240 is not larger than 10240, 10241 is.
    QTest::newRow("exactly the size: kept") << qint64(10240) << qint64(10240) << false;
    QTest::newRow("one octet more") << qint64(10241) << qint64(10240) << true;
    QTest::newRow("smaller") << qint64(3) << qint64(10240) << false;
    // The casts come before the shifts because 5 << 30 does not fit a 32-bit int.
    QTest::newRow("over 4 GiB") << (qint64(5) << 30) << (qint64(4) << 30) << true;
    QTest::newRow("larger than 0") << qint64(1) << qint64(0) << true;
    // A size of -1 means unknown. It lies below the lowest limit, so a message of unknown size is
    // not selected by size.
    QTest::newRow("size not known") << qint64(-1) << qint64(0) << false;
}

void TestMessageFilter::largerThan() {
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    QFETCH(bool, selected);
    MessageFilter filter;
    filter.largerThan = limit;
    QCOMPARE(selectsOne(message(1, Now, size), filter), selected);
}

void TestMessageFilter::textContains_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("fromText");
    QTest::addColumn<QString>("subjectText");
    QTest::addColumn<bool>("selected");
    const QString from = QStringLiteral("News Letter <NEWS@Example.COM>");
    const QString subject = QStringLiteral("Ihre Bestellung ÄRGER");
    QTest::newRow("from, other case")
        << from << subject << QStringLiteral("news@example.com") << QString() << true;
    // The text runs from the end of the display name into the address, so the field has to be
    // searched as one string, not in separate parts.
    QTest::newRow("from, in the middle")
        << from << subject << QStringLiteral("letter <n") << QString() << true;
    QTest::newRow("from, not there") << from << subject << QStringLiteral("shop") << QString() << false;
    // Ignoring case must cover letters outside ASCII too: ä has to find Ä.
    QTest::newRow("subject, beyond ASCII") << from << subject << QString() << QStringLiteral("ärger") << true;
    // "news" does occur in the sender, so a search that looked at both fields would wrongly give
    // true here.
    QTest::newRow("subject only checks the subject")
        << from << subject << QString() << QStringLiteral("news") << false;
    QTest::newRow("both match") << from << subject << QStringLiteral("news") << QStringLiteral("bestell")
                                << true;
    // The two texts are joined by "and": the sender has "news", but the subject has no "invoice",
    // so the message stays.
    QTest::newRow("one of two fails")
        << from << subject << QStringLiteral("news") << QStringLiteral("invoice") << false;
    QTest::newRow("empty field") << QString() << QString() << QStringLiteral("a") << QString() << false;
}

void TestMessageFilter::textContains() {
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, fromText);
    QFETCH(QString, subjectText);
    QFETCH(bool, selected);
    MessageFilter filter;
    filter.fromContains = fromText;
    filter.subjectContains = subjectText;
    QCOMPARE(selectsOne(message(1, Now, 100, from, subject), filter), selected);
}

void TestMessageFilter::keepNewest_data() {
    QTest::addColumn<qint32>("keep");
    QTest::addColumn<Numbers>("selected");
    // The fixture below: numbers not in date order, a tie, and two without a date.
    QTest::newRow("keep 0: every dated message") << 0 << Numbers{1, 2, 3, 5, 6};
    // By date the fixture runs 6, 5, 3, 1, 2, newest first. Keeping one spares 6, keeping two
    // spares 5 as well, keeping three also 3. Messages 4 and 7 have no date: they are not selected
    // and do not use up a place among those kept.
    QTest::newRow("keep 1") << 1 << Numbers{1, 2, 3, 5};
    QTest::newRow("keep 2: the tie goes to the later number") << 2 << Numbers{1, 2, 3};
    QTest::newRow("keep 3") << 3 << Numbers{1, 2};
    // Five messages have a date, so keeping five leaves nothing to select, though the list holds
    // seven.
    QTest::newRow("keep as many as are dated") << 5 << Numbers{};
    QTest::newRow("keep more than the count") << 100 << Numbers{};
}

void TestMessageFilter::keepNewest() {
    QFETCH(qint32, keep);
    QFETCH(Numbers, selected);
    const MessageList list{
        message(1, Now.addDays(-10)),
        message(2, Now.addDays(-30)), // older than number 1
        message(3, Now.addDays(-2)),
        message(4), // unknown: never selected by keep-newest
        message(5, Now.addDays(-1)),
        message(6, Now.addDays(-1).addSecs(3600).toOffsetFromUtc(3600)), // the same moment as 5
        message(7),
    };
    MessageFilter filter;
    filter.keepNewest = keep;
    QCOMPARE(selectedNumbers(list, filter), selected);
}

// Every criterion narrows; keep-newest counts the newest of the mailbox, not of what the other
// criteria left, so that "--older-than 30 --keep-newest 2" always leaves two messages.
void TestMessageFilter::criteriaNarrow() {
    const QString shop = QStringLiteral("Shop <offers@shop.example>");
    const MessageList list{
        message(1, Now.addDays(-90), 5000, shop, QStringLiteral("Sale")),
        message(2, Now.addDays(-60), 200, shop, QStringLiteral("Sale")),
        message(3, Now.addDays(-45), 9000, QStringLiteral("Anna <anna@home.example>"),
                QStringLiteral("Photos")),
        message(4, Now.addDays(-40), 7000, shop, QStringLiteral("Your order")),
        message(5, Now.addDays(-1), 8000, shop, QStringLiteral("Sale")),
    };
    // A filter without criteria selects the whole list. Code that must not act on everything has
    // to check for that itself.
    MessageFilter none;
    QCOMPARE(selectedNumbers(list, none), (Numbers{1, 2, 3, 4, 5}));

    // One filter gathers the criteria, so each comparison shows what one more of them removes: the
    // age takes out 5, the size 2 with its 200 octets, the sender 3, and the subject 4.
    MessageFilter old;
    old.olderThanDays = 30;
    QCOMPARE(selectedNumbers(list, old), (Numbers{1, 2, 3, 4}));
    old.largerThan = 1024;
    QCOMPARE(selectedNumbers(list, old), (Numbers{1, 3, 4}));
    old.fromContains = QStringLiteral("SHOP");
    QCOMPARE(selectedNumbers(list, old), (Numbers{1, 4}));
    old.subjectContains = QStringLiteral("sale");
    QCOMPARE(selectedNumbers(list, old), (Numbers{1}));

    // The two newest of the whole mailbox are 5 and 4, so 4 is spared and 3 is selected. Counted
    // among the messages over 30 days old, 4 and 3 would be spared instead and only 1 and 2
    // selected.
    MessageFilter kept;
    kept.olderThanDays = 30;
    kept.keepNewest = 2;
    QCOMPARE(selectedNumbers(list, kept), (Numbers{1, 2, 3}));
    // The sender takes out 3, and 4 is still spared. Counting among the shop's old messages 1, 2
    // and 4 would spare 2 as well.
    kept.fromContains = QStringLiteral("shop");
    QCOMPARE(selectedNumbers(list, kept), (Numbers{1, 2}));
}

void TestMessageFilter::parseSize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("octets");
    // No value means the text is not a size. It has to stay distinct from 0, which is a valid
    // size.
    const std::optional<qint64> none;
    QTest::newRow("plain") << QStringLiteral("10") << std::optional<qint64>(10);
    QTest::newRow("zero") << QStringLiteral("0") << std::optional<qint64>(0);
    QTest::newRow("K") << QStringLiteral("10K") << std::optional<qint64>(10240);
    QTest::newRow("k") << QStringLiteral("10k") << std::optional<qint64>(10240);
    QTest::newRow("M") << QStringLiteral("2M") << std::optional<qint64>(2 * 1048576);
    QTest::newRow("g") << QStringLiteral("1g") << std::optional<qint64>(1073741824);
    QTest::newRow("beyond 32 bits") << QStringLiteral("5G") << std::optional<qint64>(qint64(5) << 30);
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("suffix alone") << QStringLiteral("M") << none;
    QTest::newRow("KB") << QStringLiteral("10KB") << none;
    QTest::newRow("T") << QStringLiteral("1T") << none;
    QTest::newRow("fraction") << QStringLiteral("1.5M") << none;
    QTest::newRow("negative") << QStringLiteral("-1") << none;
    // Qt's own number conversion accepts a leading plus and blanks around the digits, so it is not
    // enough by itself to refuse this row and the next.
    QTest::newRow("plus") << QStringLiteral("+1") << none;
    QTest::newRow("blank before") << QStringLiteral(" 1") << none;
    QTest::newRow("blank before the suffix") << QStringLiteral("1 K") << none;
    // QChar::isDigit is true for these digits as well, so a check for digits has to be limited to
    // 0 to 9.
    QTest::newRow("other digits") << QStringLiteral("١٢") << none;
    // The largest qint64 is still accepted; the next row is one more and is refused.
    QTest::newRow("too many octets") << QStringLiteral("9223372036854775807")
                                     << std::optional<qint64>(9223372036854775807);
    QTest::newRow("over 64 bits") << QStringLiteral("9223372036854775808") << none;
    // The digits alone fit 64 bits, but 9000000000 times 1073741824 is about 9.66e18, above the
    // limit of about 9.22e18. The overflow has to be noticed before multiplying, as signed
    // overflow is undefined.
    QTest::newRow("over 64 bits by the suffix") << QStringLiteral("9000000000G") << none;
}

void TestMessageFilter::parseSize() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, octets);
    // The namespace is needed: inside this class the plain name means the test slot, which takes
    // no arguments.
    QCOMPARE(plsr::parseSize(text), octets);
}

QTEST_APPLESS_MAIN(TestMessageFilter)
#include "tst_messagefilter.moc"
