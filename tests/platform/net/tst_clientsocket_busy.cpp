// The socket component while its read handler is busy, plain and over TLS: Qt signals no new
// bytes while a readyRead handler runs (a box it shows, a send it flushes), and a TLS socket
// keeps what came meanwhile undecrypted. The component must still bring every byte, and hold no
// more unread than it was told.

#include "platform/net/ClientSocket.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestClientSocketBusy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bytesDuringTheHandlerComeLater_data();
    void bytesDuringTheHandlerComeLater();
    void unreadBytesAreBounded_data();
    void unreadBytesAreBounded();

private:
    void transports();
    // The client for a server, secured at connect when `tls`.
    void point(TClientSocket& client, ScriptedPop3Server& server, bool tls);

    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestClientSocketBusy::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestClientSocketBusy::transports() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestClientSocketBusy::point(TClientSocket& client, ScriptedPop3Server& server, bool tls) {
    const QString name = QString::fromLatin1(TestCertificates::kPopHost);
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
        connect(&client, &TClientSocket::onConnect, &client,
                [&client, name, this] { client.StartTls({name, certs_.caFile()}); });
    }
    QVERIFY(server.listen());
    client.setResolver(TableResolver::loopback({name}));
    client.setHost(name);
    client.setPort(server.port());
}

void TestClientSocketBusy::bytesDuringTheHandlerComeLater_data() {
    transports();
}

// The handler takes the first line, then runs a nested event loop (as a box does) while the
// second line comes: that line must bring a read event of its own once the handler has returned.
void TestClientSocketBusy::bytesDuringTheHandlerComeLater() {
    QFETCH(bool, tls);
    ScriptedPop3Server server;
    server.send("+OK one").pause(100).send("+OK two").stall();
    TClientSocket client;
    point(client, server, tls);
    QList<QByteArray> reads;
    connect(&client, &TClientSocket::onRead, &client, [&] {
        reads << client.Socket()->ReceiveText();
        if (reads.size() == 1) {
            (void)QTest::qWaitFor([&] { return server.scriptEnded(); }, 5000);
            QTest::qWait(100); // the line reaches this side meanwhile
        }
    });
    client.Open();

    QVERIFY(QTest::qWaitFor([&] { return reads.join() == "+OK one\r\n+OK two\r\n"; }, 5000));
    QCOMPARE(reads.first(), QByteArray("+OK one\r\n"));
}

void TestClientSocketBusy::unreadBytesAreBounded_data() {
    transports();
}

// A handler that reads nothing for a while, as a box that stays open: a flood stops at the limit
// (the server waits on the full TCP window) and every byte still comes, in order, once read.
void TestClientSocketBusy::unreadBytesAreBounded() {
    QFETCH(bool, tls);
    constexpr qint64 limit = 64 * 1024;
    constexpr qint64 flood = 16LL * 1024 * 1024;
    ScriptedPop3Server server;
    server.send("+OK ready").flood(flood).stall();
    TClientSocket client;
    client.setReadBufferSize(limit);
    point(client, server, tls);
    qint64 heldAtMost = 0;
    qint64 taken = 0;
    bool waited = false;
    connect(&client, &TClientSocket::onRead, &client, [&] {
        if (!waited) {
            waited = true;
            qint64 last = -1;
            for (int quiet = 0; quiet < 5 && server.flooded() < flood;) {
                QTest::qWait(100);
                quiet = server.flooded() == last ? quiet + 1 : 0;
                last = server.flooded();
            }
            QVERIFY2(server.flooded() < flood, "the server was never held back");
        }
        const QByteArray bytes = client.Socket()->ReceiveText();
        heldAtMost = std::max<qint64>(heldAtMost, bytes.size());
        taken += bytes.size();
    });
    client.Open();

    const qint64 all = qint64(sizeof "+OK ready\r\n") - 1 + flood;
    QVERIFY2(QTest::qWaitFor([&] { return taken == all; }, 60000), qPrintable(QString::number(taken)));
    // What one read can bring: the limit, and over TLS what the layer beneath held besides.
    QVERIFY2(heldAtMost <= 4 * limit, qPrintable(QString::number(heldAtMost)));
}

QTEST_GUILESS_MAIN(TestClientSocketBusy)
#include "tst_clientsocket_busy.moc"
