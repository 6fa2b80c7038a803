// The response code of a refused USER or PASS decides between "wrong account or password" and
// "busy, try later": a misread sends the user to retype a password that was right.

#include "clean/ResponseCode.h"

#include <QTest>

using namespace plsr;

Q_DECLARE_METATYPE(plsr::ResponseCode)

class TestResponseCode : public QObject {
    Q_OBJECT
private slots:
    void code_data();
    void code();
};

void TestResponseCode::code_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<ResponseCode>("code");
    using C = ResponseCode;
    QTest::newRow("in use") << "-ERR [IN-USE] Mailbox locked by another session\r\n" << C::InUse;
    QTest::newRow("login delay") << "-ERR [LOGIN-DELAY] wait 900 seconds\r\n" << C::LoginDelay;
    QTest::newRow("temporary failure") << "-ERR [SYS/TEMP] cannot open maildir\r\n" << C::SysTemp;
    QTest::newRow("permanent failure") << "-ERR [SYS/PERM] mailbox is corrupt\r\n" << C::SysPerm;
    QTest::newRow("the code alone") << "-ERR [IN-USE]\r\n" << C::InUse;
    QTest::newRow("case of the letters") << "-ERR [sys/Temp] x\r\n" << C::SysTemp;
    QTest::newRow("a level below a known one") << "-ERR [IN-USE/EXCLUSIVE] x\r\n" << C::InUse;
    QTest::newRow("a level below SYS/PERM") << "-ERR [SYS/PERM/QUOTA] x\r\n" << C::SysPerm;
    // Wrong user or password: the box that says so.
    QTest::newRow("auth") << "-ERR [AUTH] Authentication failed.\r\n" << C::None;
    QTest::newRow("no code") << "-ERR Authentication failed.\r\n" << C::None;
    QTest::newRow("SYS without a level") << "-ERR [SYS] x\r\n" << C::None;
    QTest::newRow("an unknown code") << "-ERR [UTF8] x\r\n" << C::None;
    // Only where RFC 2449 puts it.
    QTest::newRow("brackets later in the text") << "-ERR locked [IN-USE]\r\n" << C::None;
    QTest::newRow("no space before the code") << "-ERR[IN-USE] locked\r\n" << C::None;
    QTest::newRow("no closing bracket") << "-ERR [IN-USE locked\r\n" << C::None;
    QTest::newRow("a letter outside A to Z") << QStringLiteral("-ERR [\u0131N-USE] x\r\n") << C::None;
    QTest::newRow("a success is no refusal") << "+OK [IN-USE] x\r\n" << C::None;
    QTest::newRow("the status indicator alone") << "-ERR\r\n" << C::None;
}

void TestResponseCode::code() {
    QFETCH(QString, reply);
    QFETCH(ResponseCode, code);
    QCOMPARE(responseCode(reply), code);
}

QTEST_APPLESS_MAIN(TestResponseCode)
#include "tst_responsecode.moc"
