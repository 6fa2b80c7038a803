// The integer conversion reads server replies and the settings file; its edges decide whether a
// STAT reply is understood and whether a hand-edited port is honoured. Numbers written go into
// commands ("DELE 100000") and the settings file, where a locale's digit grouping would break them.

#include "platform/core/TextRules.h"

#include <QTest>
#include <limits>

using namespace plsr;

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void strToInt_data();
    void strToInt();
    void intToStr_data();
    void intToStr();
    void trimmedAndLowered();
};

void TestTextRules::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "110" << true << 110;
    QTest::newRow("leading zeros") << "02" << true << 2;
    QTest::newRow("leading spaces") << "   7" << true << 7;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus sign") << "-1" << true << -1;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("above max") << "2147483648" << false << 0;
    QTest::newRow("below min") << "-2147483649" << false << 0;
    QTest::newRow("very long") << "99999999999999999999" << false << 0;
    QTest::newRow("hex") << "$6E" << true << 110;
    QTest::newRow("hex lower case") << "$ff" << true << 255;
    QTest::newRow("hex wraps negative") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex nine digits") << "$100000000" << false << 0;
    QTest::newRow("hex empty") << "$" << false << 0;
    QTest::newRow("hex bad digit") << "$6G" << false << 0;
    QTest::newRow("0x is not hex here") << "0x6E" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("spaces only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("trailing space") << "5 " << false << 0;
    QTest::newRow("trailing CR") << "5\r" << false << 0;
    QTest::newRow("trailing CR LF") << "5\r\n" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("leading tab") << "\t5" << false << 0;
}

void TestTextRules::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const std::optional<qint32> got = plsr::strToInt(text);
    QCOMPARE(got.has_value(), ok);
    if (ok)
        QCOMPARE(*got, value);
}

void TestTextRules::intToStr_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("one digit") << qint64(7) << "7";
    QTest::newRow("ends in zero") << qint64(100000) << "100000"; // no group separators
    QTest::newRow("minus one") << qint64(-1) << "-1";
    QTest::newRow("32-bit max") << qint64(2147483647) << "2147483647";
    QTest::newRow("32-bit min") << qint64(-2147483647 - 1) << "-2147483648";
    QTest::newRow("beyond 32 bits") << qint64(3000000000) << "3000000000";
    QTest::newRow("64-bit max") << std::numeric_limits<qint64>::max() << "9223372036854775807";
    QTest::newRow("64-bit min") << std::numeric_limits<qint64>::min() << "-9223372036854775808";
}

void TestTextRules::intToStr() {
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(plsr::intToStr(value), text);
}

void TestTextRules::trimmedAndLowered() {
    QCOMPARE(trimmed(u"\t\r\n  Bob@MailHost \x01"), QStringLiteral("Bob@MailHost"));
    QCOMPARE(trimmed(u"  inner  space  "), QStringLiteral("inner  space"));
    QCOMPARE(trimmed(u"\u00a0x\u00a0"), QStringLiteral("\u00a0x\u00a0")); // only codes up to 32
    QCOMPARE(lowerAZ(u"MailHost.EXAMPLE.org"), QStringLiteral("mailhost.example.org"));
    QCOMPARE(lowerAZ(u"\u00c4RGER"), QStringLiteral("\u00c4rger")); // A to Z only
}

QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
