// A numeric account host goes through the dotted-decimal conversion; what it accepts decides
// which server a clean connects to, and what it refuses fails as "address not available".

#include "platform/net/DottedAddress.h"

#include <QTest>

using namespace plsr::net;

class TestDottedAddress : public QObject {
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
};

void TestDottedAddress::conversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("address");
    QTest::newRow("four parts") << "192.0.2.10" << true << 0xC000020Au;
    QTest::newRow("loopback") << "127.0.0.1" << true << 0x7F000001u;
    // Zero is a valid result, so failure has to show as an empty optional and not as 0.
    QTest::newRow("any") << "0.0.0.0" << true << 0u;
    QTest::newRow("highest but one") << "255.255.255.254" << true << 0xFFFFFFFEu;
    // The last part fills all the bytes left over: 258 is 0x0102, giving 0A 01 01 02.
    QTest::newRow("three parts, last 16 bits") << "10.1.258" << true << 0x0A010102u;
    QTest::newRow("two parts, last 24 bits") << "127.1" << true << 0x7F000001u;
    QTest::newRow("one part, 32 bits") << "3221225994" << true << 0xC000020Au;
    QTest::newRow("octal part") << "0177.0.0.01" << true << 0x7F000001u;
    // A leading zero makes a part octal, so 010 is 8 and not 10.
    QTest::newRow("octal not decimal") << "010.0.0.1" << true << 0x08000001u;
    QTest::newRow("hex part") << "0x7f.0X0.0.0x1" << true << 0x7F000001u;
    QTest::newRow("leading zero part") << "192.0.2.010" << true << 0xC0000208u;

    QTest::newRow("empty") << "" << false << 0u;
    // All ones is what the classic inet_addr() returns for failure, so this address is refused
    // while the one below it converts.
    QTest::newRow("broadcast is the failure value") << "255.255.255.255" << false << 0u;
    QTest::newRow("byte too big") << "256.0.0.1" << false << 0u;
    // 65536 is 2^16, one more than two bytes hold; the next rows do the same for 2^24 and 2^32,
    // which must not wrap to 0.
    QTest::newRow("last part too big for 16 bits") << "10.1.65536" << false << 0u;
    QTest::newRow("last part too big for 24 bits") << "127.16777216" << false << 0u;
    QTest::newRow("too big for 32 bits") << "4294967296" << false << 0u;
    QTest::newRow("five parts") << "1.2.3.4.5" << false << 0u;
    QTest::newRow("trailing dot") << "1.2.3.4." << false << 0u;
    QTest::newRow("leading dot") << ".1.2.3" << false << 0u;
    QTest::newRow("empty part") << "1..2.3" << false << 0u;
    QTest::newRow("trailing space") << "1.2.3.4 " << false << 0u;
    QTest::newRow("eight is not octal") << "08.1.1.1" << false << 0u;
    QTest::newRow("hex without digits") << "0x.1.1.1" << false << 0u;
    QTest::newRow("sign") << "-1.2.3.4" << false << 0u;
    QTest::newRow("letters") << "a.b.c.d" << false << 0u;
    QTest::newRow("IPv6") << "::1" << false << 0u;
    QTest::newRow("a name") << "mail.example.org" << false << 0u;
}

void TestDottedAddress::conversion() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, address);
    const std::optional<quint32> converted = parseDottedAddress(text);
    QCOMPARE(converted.has_value(), valid);
    // A mismatch above has already left the function, so the optional holds a value whenever it is
    // read here.
    if (valid)
        QCOMPARE(*converted, address);
}

QTEST_GUILESS_MAIN(TestDottedAddress)
#include "tst_dottedaddress.moc"
