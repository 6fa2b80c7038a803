// The STAT reply decides how many DELE go out and what size the user is told; a misread here
// deletes too few messages or refuses a mailbox that could be cleaned.

#include "clean/StatReply.h"

#include <QTest>

using namespace plsr;

// Gives whole STAT replies, line end included, to parseStatReply and compares the optional it
// returns with the expected figures. Qt Test pairs figures() with figures_data() by name and runs
// it once for each row. A row states whether the reply is taken and, if so, the count as text, the
// count as a number and the size in bytes.
class TestStatReply : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
};

void TestStatReply::figures_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");
    // Apart from the number because the text can differ from it: 02 gives 2, and $10 gives 16.
    QTest::addColumn<QString>("countText");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("regular") << "+OK 2 3210\r\n" << true << "2" << 2 << Q_INT64_C(3210);
    QTest::newRow("empty mailbox") << "+OK 0 0\r\n" << true << "0" << 0 << Q_INT64_C(0);
    QTest::newRow("count text kept as sent") << "+OK 02 100\r\n" << true << "02" << 2 << Q_INT64_C(100);
    QTest::newRow("size 2^31 - 1") << "+OK 1 2147483647\r\n" << true << "1" << 1 << Q_INT64_C(2147483647);
    // One past the signed 32-bit maximum: held in an int this size would come out as -2147483648,
    // and 4294967297 below as 1.
    QTest::newRow("size 2^31") << "+OK 3 2147483648\r\n" << true << "3" << 3 << Q_INT64_C(2147483648);
    QTest::newRow("size 3 GB") << "+OK 3 3000000000\r\n" << true << "3" << 3 << Q_INT64_C(3000000000);
    QTest::newRow("size 2^32 + 1") << "+OK 9 4294967297\r\n" << true << "9" << 9 << Q_INT64_C(4294967297);
    QTest::newRow("size 2^63 - 1") << "+OK 1 9223372036854775807\r\n"
                                   << true << "1" << 1 << std::numeric_limits<qint64>::max();
    // One past what qint64 holds is refused, not wrapped or capped. The empty text and zeros of a
    // refused row only fill the columns, since figures() returns before comparing them.
    QTest::newRow("size 2^63") << "+OK 1 9223372036854775808\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("size of 30 digits") << "+OK 1 123456789012345678901234567890\r\n"
                                       << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("count 2^31 - 1") << "+OK 2147483647 1\r\n"
                                    << true << "2147483647" << 2147483647 << Q_INT64_C(1);
    // The count has to fit an int, so this value is refused although a size may be as large.
    QTest::newRow("count 2^31") << "+OK 2147483648 1\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("negative count") << "+OK -1 0\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("error reply") << "-ERR 2 20\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("no status indicator") << "garbage 3 0\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("status indicator in lower case") << "+ok 3 0\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("figures alone") << "3 0\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("negative size") << "+OK 3 -5\r\n" << false << "" << 0 << Q_INT64_C(0);
    // Sixteen F digits set all 64 bits, which is -1 as a qint64, so it is refused as -5 is.
    QTest::newRow("negative size in hexadecimal") << "+OK 3 $FFFFFFFFFFFFFFFF\r\n"
                                                  << false << "" << 0 << Q_INT64_C(0);
    // The value decides, not the sign: -0 is zero and therefore allowed.
    QTest::newRow("size of minus zero") << "+OK 3 -0\r\n" << true << "3" << 3 << Q_INT64_C(0);
    QTest::newRow("signed count") << "+OK +3 10\r\n" << true << "+3" << 3 << Q_INT64_C(10);
    QTest::newRow("leading spaces of the size") << "+OK 3  10\r\n" << true << "3" << 3 << Q_INT64_C(10);
    QTest::newRow("LF alone") << "+OK 2 3210\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("no size") << "+OK 2\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("text after the size") << "+OK 2 20 octets\r\n" << false << "" << 0 << Q_INT64_C(0);
    // Extra space is refused before the count but accepted before the size, as the row with two
    // spaces there shows.
    QTest::newRow("two spaces") << "+OK  2 20\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("count not a number") << "+OK abc 100\r\n" << false << "" << 0 << Q_INT64_C(0);
    QTest::newRow("hexadecimal, as the integer rule reads it") << "+OK $10 $FF\r\n"
                                                               << true << "$10" << 16 << Q_INT64_C(255);
    QTest::newRow("blank line") << "\r\n" << false << "" << 0 << Q_INT64_C(0);
}

void TestStatReply::figures() {
    QFETCH(QString, reply);
    QFETCH(bool, ok);
    QFETCH(QString, countText);
    QFETCH(int, count);
    QFETCH(qint64, bytes);
    const std::optional<StatFigures> got = parseStatReply(reply);
    QCOMPARE(got.has_value(), ok);
    // A refused reply leaves the optional empty, and reading figures through it would be
    // undefined.
    if (!ok)
        return;
    QCOMPARE(got->countText, countText);
    QCOMPARE(got->count, count);
    QCOMPARE(got->bytes, bytes);
}

QTEST_APPLESS_MAIN(TestStatReply)
#include "tst_statreply.moc"
