// The socket component securing its connection, against the scripted server with certificates
// of the tests' own authority: the order of the events, the two kinds of failure and the TLS
// library's reason, and that what was sent before a close still arrives over TLS.

#include "platform/net/CaFile.h"
#include "platform/net/ClientSocket.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace plsr;
using namespace plsr::test;

namespace {

// Each test scripts a server, hangs a TlsLog on a client, points the client at the server and
// opens it. The log starts TLS from the connect event and notes what follows, so a test waits for
// one event by name and then compares the whole list or the bytes gathered. The server must listen
// before point(), which takes its port, and the log must be attached before Open(), or the
// handshake is never started. All tests share the certificates that initTestCase() makes.
constexpr int kWaitMs = 5000;

// The events of a component, with the failures' kinds and reasons; StartTls() at connect.
class TlsLog : public QObject {
public:
    // The settings are captured by value because the handler runs long after this constructor has
    // returned. Each test declares the log after the client, so it is destroyed first and its
    // connections go with it.
    TlsLog(TClientSocket& client, net::TlsSettings settings) : client_(client) {
        connect(&client, &TClientSocket::onConnect, this, [this, settings] {
            events << "connect";
            client_.StartTls(settings);
        });
        connect(&client, &TClientSocket::onSecured, this, [this] {
            events << "secured";
            // Sampled inside the handler, so it tells the state at the moment of the event and not
            // at the end of the test.
            secured = client_.Socket()->isSecured();
        });
        connect(&client, &TClientSocket::onRead, this, [this] {
            events << "read";
            // Appended, since one reply may come in several read events and a test compares
            // everything so far.
            read += client_.Socket()->ReceiveText();
        });
        connect(&client, &TClientSocket::onDisconnect, this, [this] { events << "disconnect"; });
        connect(&client, &TClientSocket::onError, this, [this](const ESocketError& e) {
            events << "error";
            kind = e.secureFailure();
            reason = e.reason();
        });
    }
    // Runs the event loop until the event is in the list, and returns at once if it already is. It
    // says nothing about order, which is why callers compare the list as well.
    bool waitFor(const QString& event) const {
        return QTest::qWaitFor([&] { return events.contains(event); }, kWaitMs);
    }

    QStringList events;
    QByteArray read;
    bool secured = false;
    SecureFailure kind = SecureFailure::None;
    QString reason;

private:
    TClientSocket& client_;
};

} // namespace

class TestClientSocketTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void securedThenDecryptedReads();
    void failures_data();
    void failures();
    void closeDeliversQuitOverTls();

private:
    void point(TClientSocket& client, const ScriptedPop3Server& server, const QString& name = QString());

    QTemporaryDir folder_;
    TestCertificates certs_;
};

// Qt Test runs this before the data functions too, so failures_data() can copy the authority's
// file. A failure here keeps the tests from running.
void TestClientSocketTls::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestClientSocketTls::point(TClientSocket& client, const ScriptedPop3Server& server, const QString& name) {
    // Both names lead to the local server, so a typed name that differs from the certificate's
    // still connects and fails only in the handshake.
    client.setResolver(TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost), name}));
    client.setHost(name.isEmpty() ? QString::fromLatin1(TestCertificates::kPopHost) : name);
    client.setPort(server.port());
    client.setReplyTimeout(1000);
}

void TestClientSocketTls::securedThenDecryptedReads() {
    ScriptedPop3Server server;
    server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    server.implicitTls();
    server.send("+OK ready").expectLine("HELO bob").send("-ERR").closeNormally();
    QVERIFY(server.listen());
    TClientSocket client;
    TlsLog log(client, {QString::fromLatin1(TestCertificates::kPopHost), certs_.caFile()});
    point(client, server);
    client.Open();

    QVERIFY(log.waitFor("read"));
    // The list can be compared exactly because the script sends nothing after the greeting until
    // it has the HELO line.
    QCOMPARE(log.events, (QStringList{"connect", "secured", "read"}));
    QVERIFY(log.secured);
    QCOMPARE(log.read, QByteArray("+OK ready\r\n"));
    client.Socket()->SendText("HELO bob\r\n");
    QVERIFY(log.waitFor("disconnect"));
    QCOMPARE(log.read, QByteArray("+OK ready\r\n-ERR\r\n"));
    QVERIFY(server.mismatches().isEmpty());
    QCOMPARE(server.received(), QByteArray("HELO bob\r\n"));
}

void TestClientSocketTls::failures_data() {
    QTest::addColumn<QString>("name");   // typed; empty: the certificate's own
    QTest::addColumn<QString>("caFile"); // "ca": the tests' authority; "none"; otherwise a path
    QTest::addColumn<bool>("tlsServer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reasonHas");
    // An int, to match the type of the "kind" column that failures() fetches.
    const int untrusted = int(SecureFailure::Untrusted);
    QTest::newRow("unknown issuer") << "" << "none" << true << untrusted << "issuer";
    QTest::newRow("another host's certificate") << "mail.test" << "ca" << true << untrusted << "host name";
    QTest::newRow("CAFile with no certificate") << "" << "/nonexistent/ca.pem" << true << untrusted
                                                << "no certificate could be read from /nonexistent/ca.pem";
    // Bounded: the file is read while the window waits, so a huge file or a FIFO is not read at
    // all, even when the authority is in it.
    const QString large = folder_.filePath(QStringLiteral("large-ca.pem"));
    QFile::copy(certs_.caFile(), large);
    // ReadWrite does not truncate, so the copied authority stays at the front while the file grows
    // to one byte past the limit. Were it read regardless, the handshake would succeed and the row
    // would fail for want of an error.
    QFile grown(large);
    if (grown.open(QIODevice::ReadWrite))
        grown.resize(net::CaFile::kMaxBytes + 1); // the authority first, then zeros
    QTest::newRow("CAFile over 10 MiB")
        << "" << large << true << untrusted << QStringLiteral("%1 is larger than 10 MiB").arg(large);
    // Nothing opens the writing end, so an ordinary blocking open for reading would wait forever
    // and hang the test.
    const QString fifo = folder_.filePath(QStringLiteral("ca-fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("CAFile a FIFO") << "" << fifo << true << untrusted
                                   << QStringLiteral("%1 is not a regular file").arg(fifo);
    QTest::newRow("plain server") << "" << "ca" << false << int(SecureFailure::HandshakeFailed) << "";
}

void TestClientSocketTls::failures() {
    QFETCH(QString, name);
    QFETCH(QString, caFile);
    QFETCH(bool, tlsServer);
    QFETCH(int, kind);
    QFETCH(QString, reasonHas);

    ScriptedPop3Server server;
    server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    if (tlsServer)
        server.implicitTls();
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    // "ca" and "none" are markers; any other text, such as /nonexistent/ca.pem, goes through as
    // the path itself.
    const QString ca = caFile == QLatin1String("ca") ? certs_.caFile() : caFile == QLatin1String("none") ? QString() : caFile;
    TlsLog log(client, {name.isEmpty() ? QString::fromLatin1(TestCertificates::kPopHost) : name, ca});
    point(client, server, name);
    client.Open();

    QVERIFY(log.waitFor("error"));
    // Neither "secured" nor "read" may appear: the greeting must not reach the reader over a
    // connection that failed to become secure.
    QCOMPARE(log.events, (QStringList{"connect", "error"}));
    QCOMPARE(int(log.kind), kind);
    // Checked apart from the row's text, because contains() is true of any string when asked for
    // an empty one.
    QVERIFY(!log.reason.isEmpty());
    QVERIFY2(log.reason.contains(reasonHas), qPrintable(log.reason));
    // The test never calls Close(), so the component must have closed itself by the time the error
    // is seen.
    QVERIFY(!client.Socket()->Connected());
    QVERIFY(!client.Active());
}

void TestClientSocketTls::closeDeliversQuitOverTls() {
    ScriptedPop3Server server;
    server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    server.implicitTls();
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    TlsLog log(client, {QString::fromLatin1(TestCertificates::kPopHost), certs_.caFile()});
    // Connected after the log's own read handler, so it runs second, when the greeting is already
    // taken. No event loop runs between SendText() and Close(): whatever the system has not
    // accepted by then must still go out after the close.
    connect(&client, &TClientSocket::onRead, &log, [&] {
        client.Socket()->SendText(QByteArray(1024 * 1024, 'x') + "QUIT\r\n");
        client.Close();
    });
    point(client, server);
    client.Open();

    QVERIFY(log.waitFor("read"));
    QVERIFY(!client.Active());
    // The received bytes are final only once the server has seen the close; compared earlier, the
    // count could still be growing.
    QVERIFY(server.waitForClientClose(0, 10000));
    // 1048576 filler bytes and the six of "QUIT\r\n" make 1048582, so a cut anywhere shows in the
    // size.
    QCOMPARE(server.received().size(), 1024 * 1024 + 6);
    QVERIFY(server.received().endsWith("QUIT\r\n"));
}

QTEST_GUILESS_MAIN(TestClientSocketTls)
#include "tst_clientsocket_tls.moc"
