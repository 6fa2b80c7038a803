// The integer conversion reads server replies and the settings file; its edges decide whether a
// STAT reply is understood and whether a hand-edited port is honoured. Numbers written go into
// commands ("DELE 100000") and the settings file, where a locale's digit grouping would break them.

#include "platform/core/TextRules.h"

#include <QTest>
#include <limits>

using namespace plsr;

// Checks the number and text helpers against tables of input and expected text. For strToInt,
// intToStr and sizeForPeople, the function ending in _data fills the rows and Qt Test then runs
// its namesake once for each; trimmedAndLowered has its few cases inline. Results are compared as
// text, so that a conversion that yields no value can stand in a table beside the numbers.
class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void strToInt_data();
    void strToInt();
    void intToStr_data();
    void intToStr();
    void trimmedAndLowered();
    void sizeForPeople_data();
    void sizeForPeople();
};

void TestTextRules::strToInt_data() {
    // One rule at two widths: each row gives the 32-bit and the 64-bit result ("-" : no value).
    QTest::addColumn<QString>("text");
    // Text columns, because "-" has to fit in them. In the row "sign only" the input is "-" as
    // well, and there it is a lone minus sign.
    QTest::addColumn<QString>("as32");
    QTest::addColumn<QString>("as64");
    // Leading spaces are skipped, but anything after the digits refuses the whole text, so a
    // caller must cut off a line end first. Decimal numbers must fit the width:
    // 18446744073709551626 is 2^64 + 10 and must not come out as 10. Hex goes by its bits instead:
    // $FFFFFFFF fills 32 bits and reads as -1 there, but as 4294967295 at 64 bits.
    const struct {
        const char* name;
        const char* text;
        const char* as32;
        const char* as64;
    } rows[] = {
        {"plain", "110", "110", "110"},
        {"leading zeros", "02", "2", "2"},
        {"leading spaces", "   7", "7", "7"},
        {"plus sign", "+5", "5", "5"},
        {"minus sign", "-1", "-1", "-1"},
        {"32-bit max", "2147483647", "2147483647", "2147483647"},
        {"32-bit min", "-2147483648", "-2147483648", "-2147483648"},
        {"2^31", "2147483648", "-", "2147483648"},
        {"below 32-bit min", "-2147483649", "-", "-2147483649"},
        {"2^32 + 1", "4294967297", "-", "4294967297"},
        {"64-bit max", "9223372036854775807", "-", "9223372036854775807"},
        {"64-bit min", "-9223372036854775808", "-", "-9223372036854775808"},
        {"2^63", "9223372036854775808", "-", "-"},
        {"below 64-bit min", "-9223372036854775809", "-", "-"},
        {"2^64 would wrap to a small number", "18446744073709551626", "-", "-"},
        {"very long", "99999999999999999999999", "-", "-"},
        {"hex", "$6E", "110", "110"},
        {"hex lower case", "$ff", "255", "255"},
        {"hex 8 digits wraps at 32 bits", "$FFFFFFFF", "-1", "4294967295"},
        {"hex nine digits", "$100000000", "-", "4294967296"},
        {"hex 16 digits wraps at 64 bits", "$FFFFFFFFFFFFFFFF", "-", "-1"},
        {"hex 17 digits", "$10000000000000000", "-", "-"},
        {"hex empty", "$", "-", "-"},
        {"hex bad digit", "$6G", "-", "-"},
        {"0x is not hex here", "0x6E", "-", "-"},
        {"empty", "", "-", "-"},
        {"spaces only", "   ", "-", "-"},
        {"sign only", "-", "-", "-"},
        {"trailing space", "5 ", "-", "-"},
        {"trailing CR", "5\r", "-", "-"},
        {"trailing CR LF", "5\r\n", "-", "-"},
        {"letters", "abc", "-", "-"},
        {"two signs", "+-5", "-", "-"},
        {"leading tab", "\t5", "-", "-"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.text) << QString::fromLatin1(r.as32)
                              << QString::fromLatin1(r.as64);
}

void TestTextRules::strToInt() {
    QFETCH(QString, text);
    QFETCH(QString, as32);
    QFETCH(QString, as64);
    // Generic because the two conversions return different types; it tests whether there is a
    // value, so a converted 0 would show as "0" and not as "-".
    const auto shown = [](const auto& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    QCOMPARE(shown(plsr::strToInt(text)), as32);
    QCOMPARE(shown(plsr::strToInt64(text)), as64);
}

void TestTextRules::intToStr_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("one digit") << qint64(7) << "7";
    QTest::newRow("ends in zero") << qint64(100000) << "100000"; // no group separators
    QTest::newRow("minus one") << qint64(-1) << "-1";
    QTest::newRow("32-bit max") << qint64(2147483647) << "2147483647";
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minus sign
    // would be applied to a wider type.
    QTest::newRow("32-bit min") << qint64(-2147483647 - 1) << "-2147483648";
    QTest::newRow("beyond 32 bits") << qint64(3000000000) << "3000000000";
    QTest::newRow("64-bit max") << std::numeric_limits<qint64>::max() << "9223372036854775807";
    // No plain literal can give this value: 9223372036854775808 is already too large for a signed
    // 64-bit number before the minus applies.
    QTest::newRow("64-bit min") << std::numeric_limits<qint64>::min() << "-9223372036854775808";
}

void TestTextRules::intToStr() {
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(plsr::intToStr(value), text);
}

// Units step by 1024 and sizes from 1 KB up show one decimal; a negative size stands for unknown
// and gives an empty text.
void TestTextRules::sizeForPeople_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << qint64(-1) << "";
    QTest::newRow("none") << qint64(0) << "0 B";
    QTest::newRow("below a KB") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
    // 1535 / 1024 is 1.499, which shows as 1.5.
    QTest::newRow("rounds down") << qint64(1535) << "1.5 KB";
    // 1048575 / 1024 is 1023.999, which would round to "1024.0 KB", so the next unit is taken. The
    // row below, 1023.9004, still rounds to 1023.9 and stays in KB.
    QTest::newRow("rounds to the next unit") << qint64(1048575) << "1.0 MB";
    QTest::newRow("stays below it") << qint64(1048474) << "1023.9 KB";
    QTest::newRow("the issue's mailbox") << qint64(152500009) << "145.4 MB";
    QTest::newRow("beyond 32 bits") << qint64(3000000000) << "2.8 GB";
    // 2^63 - 1 bytes is just under 2^23 TB, and 2^23 is 8388608; no unit follows TB, so the number
    // simply grows.
    QTest::newRow("the largest unit") << std::numeric_limits<qint64>::max() << "8388608.0 TB";
}

void TestTextRules::sizeForPeople() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(plsr::sizeForPeople(bytes), text);
}

void TestTextRules::trimmedAndLowered() {
    // Control characters go as spaces do, in any mix and at both ends; the letters keep their
    // case.
    QCOMPARE(trimmed(u"\t\r\n  Bob@MailHost \x01"), QStringLiteral("Bob@MailHost"));
    QCOMPARE(trimmed(u"  inner  space  "), QStringLiteral("inner  space"));
    QCOMPARE(trimmed(u"\u00a0x\u00a0"), QStringLiteral("\u00a0x\u00a0")); // only codes up to 32
    QCOMPARE(lowerAZ(u"MailHost.EXAMPLE.org"), QStringLiteral("mailhost.example.org"));
    QCOMPARE(lowerAZ(u"\u00c4RGER"), QStringLiteral("\u00c4rger")); // A to Z only
}

// Runs without an application object, so the helpers tested here must not need one.
QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
