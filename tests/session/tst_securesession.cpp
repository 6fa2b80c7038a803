// A clean session against a scripted server that speaks TLS: what a real server will not do
// (STLS listed and then refused, plain text on a TLS port, a handshake that never comes) ends
// the clean before any account text goes out, and what the server records, decrypted, shows
// exactly what the client sent.

#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

const QString kClosed = QStringLiteral("error Connection closed by server !!");
const QString kFailed = QStringLiteral("error Secure connection failed !!");
const QString kNotOffered = QStringLiteral("error The server does not offer a secure connection !!");

// The server's side up to its answer to STLS.
void offerStls(ScriptedPop3Server& server) {
    server.send("+OK ready").expectLine("CAPA").send("+OK").send("TOP").send("STLS").send(".").expectLine("STLS");
}

} // namespace

class TestSecureSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void script_data();
    void script();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestSecureSession::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestSecureSession::script_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<QString>("box"); // empty: none
    QTest::addColumn<QByteArray>("received"); // by the server, decrypted, before any handshake bytes

    QTest::newRow("STLS, then the dialogue over TLS")
        << "stls" << SecurityMode::Auto << kClosed << QByteArray("CAPA\r\nSTLS\r\nHELO bob\r\nUSER bob\r\n");
    QTest::newRow("implicit TLS") << "implicit" << SecurityMode::Tls << kClosed << QByteArray("HELO bob\r\n");
    QTest::newRow("STLS listed, then refused") << "refuse" << SecurityMode::Auto << kNotOffered
                                               << QByteArray("CAPA\r\nSTLS\r\n");
    QTest::newRow("STLS accepted, no handshake") << "silent" << SecurityMode::StartTls << kFailed
                                                 << QByteArray("CAPA\r\nSTLS\r\n");
    // The reply deadline ends it, as any silent server.
    QTest::newRow("capability list that never ends")
        << "endless" << SecurityMode::Auto << "error The server did not answer in time !!"
        << QByteArray("CAPA\r\n");
    QTest::newRow("plain server on a TLS port") << "plain" << SecurityMode::Tls << kFailed << QByteArray();
}

void TestSecureSession::script() {
    QFETCH(QString, server);
    QFETCH(SecurityMode, mode);
    QFETCH(QString, box);
    QFETCH(QByteArray, received);

    ScriptedPop3Server pop;
    pop.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    if (server == QLatin1String("stls")) {
        offerStls(pop);
        pop.send("+OK Begin TLS").startTls().expectLine("HELO bob").send("-ERR").expectLine("USER bob").closeNormally();
    } else if (server == QLatin1String("implicit")) {
        pop.implicitTls();
        pop.send("+OK ready").expectLine("HELO bob").closeNormally();
    } else if (server == QLatin1String("refuse")) {
        offerStls(pop);
        pop.send("-ERR not now").stall();
    } else if (server == QLatin1String("endless")) {
        pop.send("+OK ready").expectLine("CAPA").send("+OK").send("TOP").stall();
    } else if (server == QLatin1String("silent")) {
        offerStls(pop);
        pop.send("+OK Begin TLS").stall();
    } else {
        pop.send("+OK ready").stall();
    }
    QVERIFY(pop.listen());

    const QString host = QString::fromLatin1(TestCertificates::kPopHost);
    CleanRig rig(QStringLiteral("bob@%1:%2").arg(host).arg(pop.port()), QStringLiteral("secret"), 110);
    rig.state.Security = mode;
    rig.state.CAFile = certs_.caFile();
    rig.socket.setResolver(TableResolver::loopback({host}));
    rig.socket.setReplyTimeoutLimit(1000);
    QVERIFY(rig.clean(10000));

    QCOMPARE(rig.window.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(rig.window.status, QString());
    QVERIFY2(pop.mismatches().isEmpty(), qPrintable(pop.mismatches().join('\n')));
    if (box != kClosed)
        QVERIFY(pop.waitForClientClose());
    // After what is listed comes at most a TLS handshake of the client's, never a command.
    QCOMPARE(pop.received().left(received.size()), received);
    QVERIFY(!pop.received().contains("USER") || received.contains("USER"));
    QVERIFY(!pop.received().contains("PASS"));
    QVERIFY(!pop.received().contains("HELO") || received.contains("HELO"));
}

QTEST_GUILESS_MAIN(TestSecureSession)
#include "tst_securesession.moc"
