// Securing the connection before the login: when the handshake starts, what CAPA and STLS lead
// to in each mode, and that no account text goes out before TLS is up when it was asked for or
// offered. The fake connection stands for the transport; "<secured>" in a script is the
// handshake's success.

#include "clean/AppException.h"
#include "clean/CleanFixture.h"
#include "clean/LoopbackAddress.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Each test sets the mode, port or peer on a CleanFixture, then play() connects and feeds the
// script step by step while the dialogue answers through the fake connection. What went out, what
// the window showed and where the dialogue stopped are compared afterwards. Settings must be in
// place before play(), since the choice between TLS and plain text falls while the script runs. A
// run that gets through ends waiting for a reply to HELO or PASS; a failed one ends with one box,
// one outcome and the step back at the greeting.
Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

// A marker that play() compares with each step; it is never sent as server bytes.
const QByteArray kSecured = "<secured>";

// The outcome that goes with each box of these tests.
CleanEnd endForBox(const QString& box) {
    // The end is told from a piece of the box's text, so a reworded box must be matched here too.
    if (box.contains(QLatin1String("not trusted")))
        return CleanEnd::CertificateUntrusted;
    if (box.contains(QLatin1String("Secure connection failed")))
        return CleanEnd::SecureConnectionFailed;
    if (box.contains(QLatin1String("does not offer")))
        return CleanEnd::SecureConnectionNotOffered;
    // Any other text counts as an unexpected reply. Rows without a box never get here, because
    // modes() returns first.
    return CleanEnd::UnexpectedReply;
}
const QByteArray kEncrypted = "<encrypted>"; // secured, but its event not delivered yet

// The connection made, then the server's side played: replies, or the handshake's success.
void play(CleanFixture& f, const QByteArrayList& script) {
    f.startConnected();
    for (const QByteArray& step : script) {
        if (step == kEncrypted) {
            // Only the flag is raised, and the dialogue is not told. This makes the moment when
            // decrypted bytes can arrive before the event does.
            f.connection.isSecured = true;
        } else if (step == kSecured) {
            // On failure this leaves play() but not the test that called it, whose own comparisons
            // still run.
            QVERIFY(f.connection.tlsStarted);
            f.connection.handshakeDone();
        } else {
            // A step is one read, not one line, so it may hold part of a line or several.
            f.serverSays(step);
        }
    }
}

} // namespace

// Tables and their tests come in pairs: the outcome of each mode, a failed handshake, bytes that
// overtake the event, and the rule for plain text with the address check it rests on.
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
    void plainTextOnlyOnLoopback_data();
    void plainTextOnlyOnLoopback();
    void loopbackAddresses_data();
    void loopbackAddresses();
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
    // With TLS first, the securing line comes before the greeting; after STLS it comes behind it.
    const QStringList secureThenHelo{"Securing connection to mailhost", "+OK ready", "HELO bob"};

    // TLS is already up, so neither CAPA nor STLS is asked. The port is 110 to show that the mode
    // alone decides.
    QTest::newRow("tls: handshake first, then the greeting")
        << SecurityMode::Tls << 110 << QByteArrayList{kSecured, greeting} << QStringList{"HELO bob"}
        << secureThenHelo << "" << true;
    // In Auto the port decides: 995 behaves like Tls, while 110 waits for the greeting and asks
    // CAPA.
    QTest::newRow("auto on 995: TLS first")
        << SecurityMode::Auto << 995 << QByteArrayList{kSecured, greeting} << QStringList{"HELO bob"}
        << secureThenHelo << "" << true;
    // HELO is held back until the handshake is done, and CAPA is not asked a second time over TLS.
    QTest::newRow("auto: STLS listed, used")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withStls, "+OK Begin TLS\r\n", kSecured}
        << QStringList{"CAPA", "STLS", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "STLS", "Securing connection to mailhost", "HELO bob"} << "" << true;
    // The cuts fall between CR and LF and right after the lone dot, so the list must be gathered
    // over three reads before STLS is looked for.
    QTest::newRow("starttls: list split over reads, any case")
        << SecurityMode::StartTls << 110
        << QByteArrayList{greeting, "+OK\r\nTOP\r", "\nstls\r\n.", "\r\n", "+OK\r\n", kSecured}
        << QStringList{"CAPA", "STLS", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "STLS", "Securing connection to mailhost", "HELO bob"} << "" << true;
    // Auto goes on in plain text here because the fixture's peer is a loopback address;
    // plainTextOnlyOnLoopback() has the same list from elsewhere, which is refused.
    QTest::newRow("auto: no STLS listed, plain")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, withoutStls} << QStringList{"CAPA", "HELO bob"}
        << QStringList{"+OK ready", "CAPA", "HELO bob"} << "" << false;
    QTest::newRow("auto: CAPA refused, plain")
        << SecurityMode::Auto << 110 << QByteArrayList{greeting, "-ERR unknown command\r\n"}
        << QStringList{"CAPA", "HELO bob"} << QStringList{"+OK ready", "CAPA", "HELO bob"} << "" << false;
    // None outranks the port: even on 995 there is no handshake.
    QTest::newRow("none on 995: plain, no CAPA")
        << SecurityMode::None << 995 << QByteArrayList{greeting} << QStringList{"HELO bob"}
        << QStringList{"+OK ready", "HELO bob"} << "" << false;
    // The same list that lets Auto go on ends the clean here, because StartTls demands TLS.
    QTest::newRow("starttls: not listed")
        << SecurityMode::StartTls << 110 << QByteArrayList{greeting, withoutStls} << QStringList{"CAPA"}
        << QStringList{"+OK ready", "CAPA"} << notOffered << false;
    QTest::newRow("starttls: CAPA refused")
        << SecurityMode::StartTls << 110 << QByteArrayList{greeting, "-ERR\r\n"} << QStringList{"CAPA"}
        << QStringList{"+OK ready", "CAPA"} << notOffered << false;
    // Once STLS was listed, its refusal ends the clean even in Auto. Going on with HELO would let
    // a refused STLS turn the login into plain text.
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
    // A hundred lines of 1002 bytes with no lone dot: each line is acceptable, but the list as a
    // whole is not.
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
    // Without this check a missing line would give -1, and mid(0) would then compare the whole
    // list.
    QVERIFY(connectedAt >= 0);
    QCOMPARE(shown.mid(connectedAt + 1), statuses);
    // The log entry shows that the handshake was begun with the host name, not the connected
    // address, and with the CA file. Rows with tls false also prove that none was begun.
    QCOMPARE(f.connection.log.contains(QStringLiteral("tls mailhost /etc/ca.pem")), tls);
    // No box means that the dialogue is still running, so the checks of a finished clean below do
    // not apply.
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
    // The step is back at its start, so the next clean can begin from the greeting.
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
}

void TestSecureStart::handshakeFailures_data() {
    // A SecureFailure held as an int; handshakeFailures() casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");
    QTest::newRow("untrusted: the reason on a second line, where to trust more on a third")
        << int(SecureFailure::Untrusted)
        << "error The server's certificate is not trusted !!\nThe certificate has expired\n"
           "CAFile in plsr.ini names further authorities to trust, such as a company's own.";
    // The reason given for this kind does not appear in the box, unlike that of an untrusted
    // certificate.
    QTest::newRow("other handshake failure") << int(SecureFailure::HandshakeFailed)
                                             << "error Secure connection failed !!";
}

void TestSecureStart::handshakeFailures() {
    QFETCH(int, kind);
    QFETCH(QString, box);
    CleanFixture f;
    f.state.Security = SecurityMode::StartTls;
    // The script stops after the answer to STLS, so the handshake is still under way when it
    // fails.
    play(f, {"+OK ready\r\n", "+OK\r\nSTLS\r\n.\r\n", "+OK\r\n"});
    // Cleared so that the comparison below sees only what the failure itself did.
    f.window.log.clear();
    // A reason that holds one of the four numbers must not pick their box.
    f.connection.fails(ESocketError::notSecured(static_cast<SecureFailure>(kind),
                                                  kind == int(SecureFailure::Untrusted)
                                                      ? QStringLiteral("The certificate has expired")
                                                      : QStringLiteral("error 10061 in record")));
    // The whole log is compared, so the order counts: the window is enabled and cleared before the
    // box comes up, and there is just one box.
    QCOMPARE(f.window.log, (QStringList{"enable 1", "clear", box}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    // No HELO, so nothing of the account went out before the failure.
    QCOMPARE(f.connection.commands(), (QStringList{"CAPA", "STLS"}));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, endForBox(box));
}

void TestSecureStart::failureInTheMiddleLeavesNoPhaseBehind() {
    // A clean that failed while waiting for CAPA's answer: the next clean, on a new connection,
    // asks CAPA again.
    CleanFixture f;
    f.state.Security = SecurityMode::Auto;
    play(f, {"+OK ready\r\n"});
    // Only CAPA has gone out at this point, and its answer is still awaited.
    f.connectionFails(wsa::TimedOut);
    // From here on commands() tells of the second connection only.
    f.connection.sent.clear();
    f.startConnected();
    // This is the new greeting. Had the wait for CAPA's answer survived, it would be taken for
    // that answer and CAPA would not be sent again.
    f.serverSays("+OK\r\n");
    QCOMPARE(f.connection.commands(), (QStringList{"CAPA"}));
    f.serverSays("+OK\r\nUSER\r\n.\r\n");
    QCOMPARE(f.connection.commands(), (QStringList{"CAPA", "HELO bob"}));
}

void TestSecureStart::replyBeforeTheSecuredEvent_data() {
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QStringList>("commands");
    // The flag goes up, the greeting arrives and draws HELO, and only then does the event fire. A
    // single HELO in the list shows that the event did not send another.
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
    // The last entry is what counts: had the late event disarmed the deadline, another entry would
    // follow this one.
    QCOMPARE(f.connection.log.last(), QStringLiteral("expect")); // HELO's reply deadline
    QVERIFY(f.window.boxes.isEmpty());
}

void TestSecureStart::plainTextOnlyOnLoopback_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("refused");

    const QByteArray greeting = "+OK ready\r\n";
    const QByteArray withoutStls = "+OK\r\nTOP\r\nUSER\r\n.\r\n";
    const QByteArray withStls = "+OK\r\nSTLS\r\n.\r\n";
    // The refused HELO does not stop the login: "-ERR" to it is followed by USER, and "+OK" to
    // USER by PASS. The scripts end there, so PASS is the last command.
    const QStringList plainLogin{"CAPA", "HELO bob", "USER bob", "PASS secret"};
    // The refusal comes before HELO, which would already have carried the login name in plain
    // text.
    QTest::newRow("auto, no STLS listed, elsewhere")
        << "192.0.2.10" << SecurityMode::Auto << QByteArrayList{greeting, withoutStls} << QStringList{"CAPA"}
        << true;
    QTest::newRow("auto, CAPA refused, elsewhere")
        << "2001:db8::10" << SecurityMode::Auto << QByteArrayList{greeting, "-ERR what?\r\n"}
        << QStringList{"CAPA"} << true;
    QTest::newRow("auto, no STLS listed, loopback")
        << "127.0.0.1" << SecurityMode::Auto
        << QByteArrayList{greeting, withoutStls, "-ERR\r\n", "+OK\r\n"} << plainLogin << false;
    QTest::newRow("auto, no STLS listed, IPv6 loopback")
        << "::1" << SecurityMode::Auto << QByteArrayList{greeting, withoutStls, "-ERR\r\n", "+OK\r\n"}
        << plainLogin << false;
    // The peer's address no longer matters once TLS is up.
    QTest::newRow("auto, STLS listed, elsewhere: secured as before")
        << "192.0.2.10" << SecurityMode::Auto
        << QByteArrayList{greeting, withStls, "+OK\r\n", kSecured, "-ERR\r\n", "+OK\r\n"}
        << QStringList{"CAPA", "STLS", "HELO bob", "USER bob", "PASS secret"} << false;
    // None is an explicit choice, so the loopback rule is not applied to it.
    QTest::newRow("none, elsewhere: plain text as asked")
        << "192.0.2.10" << SecurityMode::None << QByteArrayList{greeting, "-ERR\r\n", "+OK\r\n"}
        << QStringList{"HELO bob", "USER bob", "PASS secret"} << false;
}

void TestSecureStart::plainTextOnlyOnLoopback() {
    QFETCH(QString, peer);
    QFETCH(SecurityMode, mode);
    QFETCH(QByteArrayList, script);
    QFETCH(QStringList, commands);
    QFETCH(bool, refused);
    CleanFixture f;
    f.state.Security = mode;
    f.connection.peer = peer;
    play(f, script);
    QCOMPARE(f.connection.commands(), commands);
    if (!refused) {
        QVERIFY(f.window.boxes.isEmpty());
        return;
    }
    // The box names the window's own switch; plsr-clean names its option (tst_plsrclean_scripted).
    QCOMPARE(f.window.boxes, QStringList{"error The server does not offer a secure connection !!\n"
                                         "Security=none in plsr.ini allows a plain-text login."});
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SecureConnectionNotOffered);
    // The fixture puts "error " before the text of a box; mid(6) takes off those six characters,
    // leaving what the outcome holds.
    QCOMPARE(f.window.outcomes[0].boxText, f.window.boxes[0].mid(6));
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QVERIFY(f.window.cleanEnabled);
    QCOMPARE(f.window.status, QString());
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
}

void TestSecureStart::loopbackAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    // The whole 127 block is loopback, not just its first address.
    QTest::newRow("anywhere in 127/8") << "127.45.6.200" << true;
    QTest::newRow("::1") << "::1" << true;
    // The same address in another spelling, so comparing the text with "::1" would not be enough.
    QTest::newRow("::1, written out") << "0:0:0:0:0:0:0:1" << true;
    // The mapped form counts by the IPv4 address inside it, and the case of the hex digits does
    // not matter.
    QTest::newRow("IPv4-mapped loopback") << "::FFFF:127.0.0.1" << true;
    // The zone after "%" names an interface and has no say in the result.
    QTest::newRow("with a zone") << "::1%lo" << true;
    QTest::newRow("documentation address") << "192.0.2.10" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    // The loopback address is found inside this text, so a search for it would wrongly match.
    QTest::newRow("1127.0.0.1") << "1127.0.0.1" << false;
    // This row and the next begin with "127." but are no IPv4 addresses: one has five parts, the
    // other a part above 255. A test of the prefix alone would pass both.
    QTest::newRow("127 with a fifth part") << "127.0.0.1.5" << false;
    QTest::newRow("127 out of range") << "127.0.0.256" << false;
    QTest::newRow("::2") << "::2" << false;
    QTest::newRow("IPv4-mapped elsewhere") << "::ffff:192.0.2.10" << false;
    QTest::newRow("link-local") << "fe80::1" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    // An unknown peer counts as being elsewhere, so plain text is not allowed on the strength of a
    // missing address.
    QTest::newRow("empty: not connected") << "" << false;
}

void TestSecureStart::loopbackAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(isLoopbackAddress(address), loopback);
}

QTEST_APPLESS_MAIN(TestSecureStart)
#include "tst_securestart.moc"
