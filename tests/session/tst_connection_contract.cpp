// The fake connection against the real socket component: the same scenarios, played over the
// fake and over a real connection on loopback, plain and TLS, must tell the same story, so that
// the engine's tests cannot pass on behaviour the program's socket does not have.

#include "session/SocketConnection.h"
#include "support/FakeConnection.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString PopHost = QString::fromLatin1(TestCertificates::kPopHost);

// One connection and the server behind it. The scenario's handlers run on its events; each event
// is noted in `events` ("read" with what the handler took, "error <code>", ...).
class Link {
public:
    virtual ~Link() = default;
    virtual CleanConnection& connection() = 0;
    // Points the connection at the server by name or by number and opens it.
    virtual void open(bool byName) = 0;
    // The server accepts (and, over TLS, the handshake is done).
    virtual void accept() = 0;
    virtual void serverSends(const QByteArray& bytes) = 0;
    virtual void serverCloses() = 0;
    virtual void serverResets() = 0;
    // Runs the event loop until `done`, or for a while when no `done` is given.
    virtual bool settle(const std::function<bool()>& done = {}) = 0;

    QStringList events;
    std::function<void()> onRead = [this] { took(connection().receiveText()); };
    std::function<void()> onEnd; // after a close by the server or a failure
    bool tls = false;
    QString caFile;
    int readDepth = 0;
    int deepestRead = 0;

    void took(const QByteArray& bytes) { events << QStringLiteral("read ") + QString::fromLatin1(bytes).trimmed(); }

protected:
    void lookup() { events << QStringLiteral("lookup"); }
    void connecting() { events << QStringLiteral("connecting"); }
    void connect() {
        events << QStringLiteral("connect");
        if (tls)
            connection().startTls(PopHost, caFile);
    }
    void secured() { events << QStringLiteral("secured"); }
    void read() {
        deepestRead = std::max(deepestRead, ++readDepth);
        onRead();
        --readDepth;
    }
    void disconnect() {
        events << QStringLiteral("disconnect");
        if (onEnd)
            onEnd();
    }
    void error(const ESocketError& e) {
        events << QStringLiteral("error %1").arg(e.code());
        if (onEnd)
            onEnd();
    }
};

class FakeLink : public Link {
public:
    FakeLink() {
        fake_.events = {[this] { lookup(); },   [this] { connecting(); }, [this] { connect(); },
                        [this] { read(); },     [this] { secured(); },    [this] { disconnect(); },
                        [this](const ESocketError& e) { error(e); }};
    }
    CleanConnection& connection() override { return fake_; }
    void open(bool byName) override {
        if (byName)
            fake_.setHost(PopHost);
        else
            fake_.setAddress(QStringLiteral("127.0.0.1"));
        fake_.setPort(110);
        fake_.open();
    }
    void accept() override {
        fake_.accept();
        if (tls)
            fake_.handshakeDone();
    }
    void serverSends(const QByteArray& bytes) override { fake_.serverSays(bytes); }
    void serverCloses() override { fake_.serverCloses(); }
    void serverResets() override { fake_.fails(ESocketError::asynchronous(wsa::ConnectionReset)); }
    bool settle(const std::function<bool()>& done) override { return !done || done(); }

private:
    FakeConnection fake_;
};

class SocketLink : public Link {
public:
    SocketLink(bool secure, const TestCertificates& certs) {
        tls = secure;
        caFile = certs.caFile();
        if (tls) {
            server_.useCertificate(certs.cert(TestCertificates::Pop), certs.key(TestCertificates::Pop));
            server_.implicitTls();
        }
        server_.stall();
        socket_.setResolver(TableResolver::loopback({PopHost}));
        QObject::connect(&socket_, &TClientSocket::onLookup, [this] { lookup(); });
        QObject::connect(&socket_, &TClientSocket::onConnecting, [this] { connecting(); });
        QObject::connect(&socket_, &TClientSocket::onConnect, [this] { connect(); });
        QObject::connect(&socket_, &TClientSocket::onRead, [this] { read(); });
        QObject::connect(&socket_, &TClientSocket::onSecured, [this] { secured(); });
        QObject::connect(&socket_, &TClientSocket::onDisconnect, [this] { disconnect(); });
        QObject::connect(&socket_, &TClientSocket::onError, [this](const ESocketError& e) { error(e); });
    }
    CleanConnection& connection() override { return connection_; }
    void open(bool byName) override {
        QVERIFY(server_.listen());
        if (byName)
            connection_.setHost(PopHost);
        else
            connection_.setAddress(QStringLiteral("127.0.0.1"));
        connection_.setPort(server_.port());
        connection_.open();
    }
    void accept() override {
        QVERIFY(settle([this] { return events.contains(tls ? QStringLiteral("secured") : QStringLiteral("connect")); }));
        QVERIFY(server_.waitForSessions(1));
    }
    void serverSends(const QByteArray& bytes) override { server_.sendNow(bytes); }
    void serverCloses() override { server_.closeNow(); }
    void serverResets() override { server_.resetNow(); }
    bool settle(const std::function<bool()>& done) override {
        if (done)
            return QTest::qWaitFor(done, 5000);
        QTest::qWait(200);
        return true;
    }

private:
    ScriptedPop3Server server_;
    TClientSocket socket_;
    TClientSocket ahead_;
    SocketConnection connection_{socket_, ahead_};
};

} // namespace

class TestConnectionContract : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eventsOfAConnection_data();
    void eventsOfAConnection();
    void nothingLeftAfterTheEnd_data();
    void nothingLeftAfterTheEnd();
    void nothingLeftAfterClosing_data();
    void nothingLeftAfterClosing();
    void noReadDuringARead_data();
    void noReadDuringARead();
    void bytesLeftWaitForMore_data();
    void bytesLeftWaitForMore();
    void unreadBytesAreBounded_data();
    void unreadBytesAreBounded();

private:
    void links(bool withNames = false);
    std::unique_ptr<Link> link();

    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestConnectionContract::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestConnectionContract::links(bool withNames) {
    QTest::addColumn<bool>("real");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("byName");
    for (const bool byName : withNames ? QList<bool>{true, false} : QList<bool>{true})
        for (const bool tls : {false, true})
            for (const bool real : {false, true})
                QTest::addRow("%s, %s%s", real ? "socket" : "fake", tls ? "TLS" : "plain",
                              withNames ? (byName ? ", by name" : ", by number") : "")
                    << real << tls << byName;
}

std::unique_ptr<Link> TestConnectionContract::link() {
    QFETCH(bool, real);
    QFETCH(bool, tls);
    if (real)
        return std::make_unique<SocketLink>(tls, certs_);
    auto fake = std::make_unique<FakeLink>();
    fake->tls = tls;
    return fake;
}

void TestConnectionContract::eventsOfAConnection_data() {
    links(true);
}

// The lookup event comes inside open(); a name is looked up meanwhile, a number is connected to
// at once. From open() until the connection is gone, the server cannot be changed.
void TestConnectionContract::eventsOfAConnection() {
    QFETCH(bool, tls);
    QFETCH(bool, byName);
    const std::unique_ptr<Link> l = link();
    l->open(byName);
    l->events << QStringLiteral("open returned");
    QVERIFY(!l->connection().connected());
    QVERIFY_THROWS_EXCEPTION(ESocketError, l->connection().setHost(QStringLiteral("other.test")));
    QVERIFY_THROWS_EXCEPTION(ESocketError, l->connection().setPort(1));
    l->accept();
    QStringList expected = byName ? QStringList{"lookup", "open returned", "connecting", "connect"}
                                  : QStringList{"lookup", "connecting", "open returned", "connect"};
    if (tls)
        expected << QStringLiteral("secured");
    QCOMPARE(l->events, expected);
    QVERIFY(l->connection().connected());
    QCOMPARE(l->connection().secured(), tls);
    QCOMPARE(l->connection().remoteAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY_THROWS_EXCEPTION(ESocketError, l->connection().setAddress(QStringLiteral("127.0.0.2")));
}

void TestConnectionContract::nothingLeftAfterTheEnd_data() {
    QTest::addColumn<bool>("real");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<bool>("reset");
    for (const bool reset : {false, true})
        for (const bool tls : {false, true})
            for (const bool real : {false, true})
                QTest::addRow("%s, %s, %s", real ? "socket" : "fake", tls ? "TLS" : "plain",
                              reset ? "reset" : "closed")
                    << real << tls << true << reset;
}

// The server closes or resets while a line it sent is still unread: by the event, the connection
// is gone, with the line, and nothing more comes or goes.
void TestConnectionContract::nothingLeftAfterTheEnd() {
    QFETCH(bool, reset);
    const std::unique_ptr<Link> l = link();
    QStringList seenAtTheEnd;
    l->onEnd = [&] {
        CleanConnection& c = l->connection();
        seenAtTheEnd << QStringLiteral("connected %1").arg(c.connected())
                     << QStringLiteral("secured %1").arg(c.secured())
                     << QStringLiteral("address ") + c.remoteAddress()
                     << QStringLiteral("bytes ") + QString::fromLatin1(c.receiveText());
    };
    l->onRead = [&] { l->events << QStringLiteral("read, left unread"); };
    l->open(true);
    l->accept();
    l->events.clear();
    l->serverSends("+OK unread\r\n");
    QVERIFY(l->settle([&] { return !l->events.isEmpty(); }));
    if (reset)
        l->serverResets();
    else
        l->serverCloses();
    QVERIFY(l->settle([&] { return !seenAtTheEnd.isEmpty(); }));
    QCOMPARE(l->events, QStringList({"read, left unread", reset ? "error 10054" : "disconnect"}));
    QCOMPARE(seenAtTheEnd, QStringList({"connected 0", "secured 0", "address ", "bytes "}));
    l->connection().sendText("QUIT\r\n");
    l->connection().expectReply(10);
    QVERIFY(l->settle());
    QCOMPARE(l->events.size(), 2);
}

void TestConnectionContract::nothingLeftAfterClosing_data() {
    links();
}

// The program closes the connection: at once it is gone, and no event of it follows.
void TestConnectionContract::nothingLeftAfterClosing() {
    const std::unique_ptr<Link> l = link();
    l->open(true);
    l->accept();
    l->events.clear();
    l->connection().closeConnection();
    QVERIFY(!l->connection().connected());
    QVERIFY(l->connection().remoteAddress().isEmpty());
    l->serverSends("+OK late\r\n");
    l->serverCloses();
    QVERIFY(l->settle());
    QVERIFY(l->connection().receiveText().isEmpty());
    QVERIFY2(l->events.isEmpty(), qPrintable(l->events.join(u',')));
    // A new connection may follow at once, to another server.
    l->connection().setPort(2);
}

void TestConnectionContract::noReadDuringARead_data() {
    links();
}

// A handler that takes its line and then waits (as a box does) gets no read event meanwhile; the
// line that came meanwhile brings one once it has returned.
void TestConnectionContract::noReadDuringARead() {
    const std::unique_ptr<Link> l = link();
    l->open(true);
    l->accept();
    l->events.clear();
    l->onRead = [&] {
        l->took(l->connection().receiveText());
        if (l->events.size() == 1) {
            l->serverSends("+OK two\r\n");
            QVERIFY(l->settle());
        }
    };
    l->serverSends("+OK one\r\n");
    QVERIFY(l->settle([&] { return l->events.size() == 2; }));
    QCOMPARE(l->events, QStringList({"read +OK one", "read +OK two"}));
    QCOMPARE(l->deepestRead, 1);
}

void TestConnectionContract::bytesLeftWaitForMore_data() {
    links();
}

// A handler that leaves what it was given is not asked again until more comes; then it gets all.
void TestConnectionContract::bytesLeftWaitForMore() {
    const std::unique_ptr<Link> l = link();
    l->open(true);
    l->accept();
    l->events.clear();
    bool leave = true;
    l->onRead = [&] {
        if (std::exchange(leave, false))
            l->events << QStringLiteral("read, left unread");
        else
            l->took(l->connection().receiveText());
    };
    l->serverSends("+OK one\r\n");
    QVERIFY(l->settle([&] { return !l->events.isEmpty(); }));
    QVERIFY(l->settle());
    QCOMPARE(l->events, QStringList{"read, left unread"});
    l->serverSends("+OK two\r\n");
    QVERIFY(l->settle([&] { return l->events.size() == 2; }));
    QCOMPARE(l->events.last(), QStringLiteral("read +OK one\r\n+OK two"));
}

void TestConnectionContract::unreadBytesAreBounded_data() {
    links();
}

// Past the limit the rest waits; each read event brings at most the limit (over TLS, what the
// layer beneath holds besides: tst_clientsocket_busy), and every byte comes in the end, in order,
// with nothing more from the server.
void TestConnectionContract::unreadBytesAreBounded() {
    constexpr qint64 limit = 4096;
    const QByteArray burst = QByteArray("+OK flood\r\n").repeated(2000);
    const std::unique_ptr<Link> l = link();
    l->connection().limitInput(limit);
    l->open(true);
    l->accept();
    QByteArray taken;
    qsizetype most = 0;
    l->onRead = [&] {
        const QByteArray bytes = l->connection().receiveText();
        most = std::max(most, bytes.size());
        taken += bytes;
    };
    l->serverSends(burst);
    QVERIFY2(l->settle([&] { return taken.size() == burst.size(); }), qPrintable(QString::number(taken.size())));
    QVERIFY(taken == burst);
    QVERIFY2(most <= 4 * limit, qPrintable(QString::number(most)));
}

QTEST_GUILESS_MAIN(TestConnectionContract)
#include "tst_connection_contract.moc"
