// The listener the browser comes back to: on 127.0.0.1 alone, one bounded request per
// connection, and only the redirect's path taken.
#include "oauth2/LoopbackListener.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace plsr;

namespace {

// What the listener answers to bytes sent on one connection; empty when it does not close.
QByteArray answerTo(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray reply;
    const bool closed = QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    if (!closed)
        return {};
    return reply + socket.readAll();
}

} // namespace

class TestLoopbackListener : public QObject {
    Q_OBJECT

private slots:
    void boundTo127001Only() {
        LoopbackListener listener;
        QVERIFY(listener.listen());
        QVERIFY(
            listener.redirectUri().startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port())));
        // Another loopback address of the same port: a listener on every interface would take it.
        QTcpSocket other;
        other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), listener.port());
        QVERIFY(!other.waitForConnected(3000));
        QTcpSocket v6;
        v6.connectToHost(QHostAddress::LocalHostIPv6, listener.port());
        QVERIFY(!v6.waitForConnected(3000));
    }

    void onlyTheRedirectIsTaken_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("oversized") << QByteArray("GET /?code=" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n")
                                   << QByteArray("431");
        QTest::newRow("endless header")
            << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'b')) << QByteArray("431");
        QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << QByteArray("404");
        QTest::newRow("a POST") << QByteArray("POST /?code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                << QByteArray("400");
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x01\r\n\r\n") << QByteArray("400");
        // Any local process can send these: they must not end the sign-in.
        QTest::newRow("a forged state")
            << QByteArray("GET /?state=wrong HTTP/1.1\r\n\r\n") << QByteArray("400");
        QTest::newRow("a code with another state")
            << QByteArray("GET /?code=forged&state=s2 HTTP/1.1\r\n\r\n") << QByteArray("400");
        QTest::newRow("no state") << QByteArray("GET /?code=forged HTTP/1.1\r\n\r\n") << QByteArray("400");
        QTest::newRow("an error without the state")
            << QByteArray("GET /?error=access_denied HTTP/1.1\r\n\r\n") << QByteArray("400");
    }
    void onlyTheRedirectIsTaken() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        LoopbackListener listener;
        QVERIFY(listener.listen());
        listener.expectState(QStringLiteral("s1"));
        QSignalSpy redirected(&listener, &LoopbackListener::redirected);
        const QByteArray refused = answerTo(listener.port(), request);
        QVERIFY2(refused.startsWith("HTTP/1.1 " + status), refused.left(80).constData());
        QCOMPARE(redirected.count(), 0);
        // The listener waits on for the real one.
        const QByteArray page =
            answerTo(listener.port(), "GET /?code=abc&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(page.startsWith("HTTP/1.1 200"));
        QVERIFY(page.contains("close this window"));
        QVERIFY(redirected.count() == 1 || redirected.wait(5000));
        QCOMPARE(redirected.value(0).value(0).value<QUrlQuery>().queryItemValue("code"), "abc");
        // One redirect only: the port is closed after it.
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, listener.port());
        QVERIFY(!again.waitForConnected(2000));
    }

    // Idle connections from a local process: no more than kMaxClients are held, each only until
    // its idle time is up, and the browser gets in once they are gone.
    void idleConnectionsAreBounded() {
        LoopbackListener listener;
        listener.setIdleTimeout(400);
        QVERIFY(listener.listen());
        listener.expectState(QStringLiteral("s1"));
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (std::size_t i = 0; i < LoopbackListener::kMaxClients + 4; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, listener.port());
            QVERIFY(idle.back()->waitForConnected(5000));
            idle.back()->write("GET /?code=x&st"); // a request that never ends
        }
        const auto open = [&] {
            return std::count_if(idle.begin(), idle.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            });
        };
        // The ones past the cap are closed as they come; the rest stay until their time is up.
        QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(LoopbackListener::kMaxClients), 300);
        QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(0), 5000);
        QSignalSpy redirected(&listener, &LoopbackListener::redirected);
        const QByteArray page =
            answerTo(listener.port(), "GET /?code=abc&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.1 200"), page.left(80).constData());
        QVERIFY(redirected.count() == 1 || redirected.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestLoopbackListener)
#include "tst_loopbacklistener.moc"
