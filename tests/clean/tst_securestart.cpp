// Securing the connection before the login: when the handshake starts, what CAPA and STLS lead
// to in each mode, and that no account text goes out before TLS is up when it was asked for or
// offered. The fake connection stands for the transport; "<secured>" in a script is the
// handshake's success.

#include "clean/AppException.h"
#include "clean/CleanFixture.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

const QByteArray kSecured = "<secured>";

// The outcome that goes with each box of these tests.
CleanEnd endForBox(const QString& box) {
    if (box.contains(QLatin1String("not trusted")))
        return CleanEnd::CertificateUntrusted;
    if (box.contains(QLatin1String("Secure connection failed")))
        return CleanEnd::SecureConnectionFailed;
    if (box.contains(QLatin1String("does not offer")))
        return CleanEnd::SecureConnectionNotOffered;
    return CleanEnd::UnexpectedReply;
}
const QByteArray kEncrypted = "<encrypted>"; // secured, but its event not delivered yet

// The connection made, then the server's side played: replies, or the handshake's success.
void play(CleanFixture& f, const QByteArrayList& script) {
    f.startConnected();
    for (const QByteArray& step : script) {
        if (step == kEncrypted) {
            f.connection.isSecured = true;
        } else if (step == kSecured) {
            QVERIFY(f.connection.tlsStarted);
            f.connection.isSecured = true;
            f.engine.wsSockSecured();
        } else {
            f.serverSays(step);
        }
    }
}

} // namespace

class TestSecureStart : public QObject {
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void handshakeFailures_data();
    void handshakeFailures();
    void failureInTheMiddleLeavesNoPhaseBehind();
    void replyBeforeTheSecuredEvent_data();
    void replyBeforeTheSecuredEvent();
};

void TestSecureStart::modes_data() {
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("statuses"); // after "Connected to 127.0.0.1"
    QTest::addColumn<QString>("box");          // empty: none
    QTest::addColumn<bool>("tls");

    const QByteArray greeting = "+OK ready\r\n";
    const QByteArray withStls = "+OK Capability list follows\r\nTOP\r\nSTLS\r\nUSER\r\n.\r\n";
    const QByteArray withoutStls = "+OK\r\nTOP\r\nUSER\r\n.\r\n";
    const QString notOffered = QStringLiteral("error The server does not offer a secure connection !!");
    const QStringList secureThenHelo{"Securing connection to mailhost", "+OK ready", "HELO bob"};

    QTest::newRow("tls: handshake first, then the greeting")
        << SecurityMode::Tls << 110 << QByteArrayList{kSecured, greeting} << QStringList{"HELO bob"}
        << secureThenHelo << "" << true;
    QTest::newRow("auto on 995: TLS first")
        << SecurityMode::Auto << 995 << QByteArrayList{kSecured, greeting} << QStringList{"HELO bob"}
        << secureThenHelo << "" << true;
    QTest::newRow("auto: STLS listed, used")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withStls, "+OK Begin TLS\r\n", kSecured}
        << QStringList{"CAPA", "STLS", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "STLS", "Securing connection to mailhost", "HELO bob"} << "" << true;
    QTest::newRow("starttls: list split over reads, any case")
        << SecurityMode::StartTls << 110
        << QByteArrayList{greeting, "+OK\r\nTOP\r", "\nstls\r\n.", "\r\n", "+OK\r\n", kSecured}
        << QStringList{"CAPA", "STLS", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "STLS", "Securing connection to mailhost", "HELO bob"} << "" << true;
    QTest::newRow("auto: no STLS listed, plain")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withoutStls} << QStringList{"CAPA", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "HELO bob"} << "" << false;
    QTest::newRow("auto: CAPA refused, plain")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, "-ERR unknown command\r\n"}
        << QStringList{"CAPA", "HELO bob"} << QStringList{"+OK ready", "CAPA", "HELO bob"} << "" << false;
    QTest::newRow("none on 995: plain, no CAPA")
        << SecurityMode::None << 995 << QByteArrayList{greeting} << QStringList{"HELO bob"}
        << QStringList{"+OK ready", "HELO bob"} << "" << false;
    QTest::newRow("starttls: not listed")
        << SecurityMode::StartTls << 110 << QByteArrayList{greeting, withoutStls} << QStringList{"CAPA"}
        << QStringList{"+OK ready", "CAPA"} << notOffered << false;
    QTest::newRow("starttls: CAPA refused")
        << SecurityMode::StartTls << 110 << QByteArrayList{greeting, "-ERR\r\n"} << QStringList{"CAPA"}
        << QStringList{"+OK ready", "CAPA"} << notOffered << false;
    QTest::newRow("auto: listed, then refused: no fallback")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withStls, "-ERR not now\r\n"}
        << QStringList{"CAPA", "STLS"} << QStringList{"+OK ready", "CAPA", "STLS"} << notOffered << false;
    QTest::newRow("starttls: listed, then refused")
        << SecurityMode::StartTls << 110 << QByteArrayList{greeting, withStls, "-ERR\r\n"}
        << QStringList{"CAPA", "STLS"} << QStringList{"+OK ready", "CAPA", "STLS"} << notOffered << false;
    // After STLS the server speaks only when spoken to: a line before HELO answers nothing.
    QTest::newRow("a line after STLS, before HELO")
        << SecurityMode::Auto << 110
        << QByteArrayList{greeting, withStls, "+OK\r\n", kEncrypted, "+OK hi\r\n"} << QStringList{"CAPA", "STLS"}
        << QStringList{"+OK ready", "CAPA", "STLS", "Securing connection to mailhost", "+OK hi"}
        << "error Unexpected reply from server !!" << true;
    QByteArray endless = "+OK\r\n";
    for (int i = 0; i < 100; ++i)
        endless += QByteArray(1000, 'X') + "\r\n";
    QTest::newRow("endless capability list")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, endless} << QStringList{"CAPA"}
        << QStringList{"+OK ready", "CAPA"} << "error Unexpected reply from server !!" << false;
    // A reply slipped in after "+OK" to STLS would be read as if it came over TLS.
    QTest::newRow("bytes after the STLS answer")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withStls, "+OK\r\n+OK Logged in.\r\n"}
        << QStringList{"CAPA", "STLS"} << QStringList{"+OK ready", "CAPA", "STLS"}
        << "error Secure connection failed !!" << false;
}

void TestSecureStart::modes() {
    QFETCH(SecurityMode, mode);
    QFETCH(int, port);
    QFETCH(QByteArrayList, script);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, statuses);
    QFETCH(QString, box);
    QFETCH(bool, tls);

    CleanFixture f;
    f.state.Security = mode;
    f.state.POPPort = port;
    f.state.CAFile = QStringLiteral("/etc/ca.pem");
    play(f, script);

    QCOMPARE(f.connection.commands(), commands);
    const QStringList shown = f.window.statusTexts();
    const qsizetype connectedAt = shown.indexOf(QStringLiteral("Connected to 127.0.0.1"));
    QVERIFY(connectedAt >= 0);
    QCOMPARE(shown.mid(connectedAt + 1), statuses);
    QCOMPARE(f.connection.log.contains(QStringLiteral("tls mailhost /etc/ca.pem")), tls);
    if (box.isEmpty()) {
        QVERIFY(f.window.boxes.isEmpty());
        QCOMPARE(f.state.Step, qint32(AwaitHeloReply));
        return;
    }
    QCOMPARE(f.window.boxes, QStringList{box});
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, endForBox(box));
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QVERIFY(f.window.cleanEnabled);
    // An unexpected reply leaves the status line as it stood, like the dialogue's others.
    if (!box.contains(QLatin1String("Unexpected")))
        QCOMPARE(f.window.status, QString());
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
}

void TestSecureStart::handshakeFailures_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");
    QTest::newRow("untrusted: the reason on a second line")
        << int(SecureFailure::Untrusted)
        << "error The server's certificate is not trusted !!\nThe certificate has expired";
    QTest::newRow("other handshake failure") << int(SecureFailure::HandshakeFailed)
                                             << "error Secure connection failed !!";
}

void TestSecureStart::handshakeFailures() {
    QFETCH(int, kind);
    QFETCH(QString, box);
    CleanFixture f;
    f.state.Security = SecurityMode::StartTls;
    play(f, {"+OK ready\r\n", "+OK\r\nSTLS\r\n.\r\n", "+OK\r\n"});
    f.window.log.clear();
    // A reason that holds one of the four numbers must not pick their box.
    f.engine.wsSockError(ESocketError::notSecured(static_cast<SecureFailure>(kind),
                                                  kind == int(SecureFailure::Untrusted)
                                                      ? QStringLiteral("The certificate has expired")
                                                      : QStringLiteral("error 10061 in record")));
    QCOMPARE(f.window.log, (QStringList{"enable 1", "clear", box}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.connection.commands(), (QStringList{"CAPA", "STLS"}));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, endForBox(box));
}

void TestSecureStart::failureInTheMiddleLeavesNoPhaseBehind() {
    // A clean that failed while waiting for CAPA's answer: the next clean, on the connection
    // still open, takes the answer to RSET as its greeting and asks CAPA again.
    CleanFixture f;
    f.state.Security = SecurityMode::Auto;
    play(f, {"+OK ready\r\n"});
    f.engine.wsSockError(ESocketError::asynchronous(wsa::TimedOut));
    f.connection.sent.clear();
    f.engine.btnCleanClick();
    f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.commands(), (QStringList{"RSET", "CAPA"}));
    f.serverSays("+OK\r\nUSER\r\n.\r\n");
    QCOMPARE(f.connection.commands(), (QStringList{"RSET", "CAPA", "HELO bob"}));
}

void TestSecureStart::replyBeforeTheSecuredEvent_data() {
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("TLS first: the greeting") << SecurityMode::Tls
                                             << QByteArrayList{kEncrypted, "+OK ready\r\n", kSecured}
                                             << QStringList{"HELO bob"};
}

void TestSecureStart::replyBeforeTheSecuredEvent() {
    // The transport may hand over the first decrypted line before its "secured" event: the line
    // still reaches the dialogue, HELO goes out once, and the late event disarms nothing.
    QFETCH(SecurityMode, mode);
    QFETCH(QByteArrayList, script);
    QFETCH(QStringList, commands);
    CleanFixture f;
    f.state.Security = mode;
    play(f, script);
    QCOMPARE(f.connection.commands(), commands);
    QCOMPARE(f.state.Step, qint32(AwaitHeloReply));
    QCOMPARE(f.connection.log.last(), QStringLiteral("expect")); // HELO's reply deadline
    QVERIFY(f.window.boxes.isEmpty());
}

QTEST_APPLESS_MAIN(TestSecureStart)
#include "tst_securestart.moc"
