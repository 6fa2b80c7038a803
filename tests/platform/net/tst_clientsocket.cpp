// The socket component over real loopback connections, against a scripted POP3 server: the
// order of its events, what it reports for each way a connection ends, its deadlines, and that
// what was sent before a close still arrives, in plain text and over TLS. Names other than
// "localhost" are answered by resolvers of the tests' own; the program-wide resolver lets only
// "localhost" through to the system (/etc/hosts), so nothing here can reach a DNS server.
// Securing the connection, with certificates of the tests' own authority: the order of the
// events, the two kinds of failure and the TLS library's reason.

#include "platform/net/CaFile.h"
#include "platform/net/ClientSocket.h"
#include "platform/net/SocketErrorCodes.h"
#include "platform/net/TrustedAuthorities.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

using namespace plsr;
using plsr::test::Answers;
using plsr::test::ScriptedPop3Server;
using plsr::test::TableResolver;
using plsr::test::TestCertificates;

namespace {

// Drives TClientSocket through a real event loop and compares the sequence of its signals with the
// one expected. A test scripts a server, attaches a logger to the client, opens the connection and
// spins the loop until the awaited event name stands in the log. The logger has to be attached
// before Open(), because some events are emitted inside that call. EventLog serves the tests of
// the connection itself, while TlsLog starts TLS from its connect handler and keeps the kind and
// reason of a failure. The program-wide resolver and two certificate authorities are set up once
// in initTestCase() and shared from there on; cleanupTestCase() then fails the run if a name was
// refused.
constexpr int kWaitMs = 5000;
// The unit the deadline tests are built from: the reply deadline is 3 * 200 / 2 = 300 ms, and the
// wait that proves a disarmed deadline stays quiet is 3 * 200 = 600 ms, twice as long.
constexpr int kShortTimeoutMs = 200;

// The program-wide resolver while these tests run: the system's for "localhost", nothing else.
class LocalhostOnlyResolver : public net::HostResolver {
public:
    // The comparison is exact, so "LOCALHOST" would be refused like a foreign name.
    void lookup(const QString& name, QObject* context, Done done) override {
        if (name == QLatin1String("localhost")) {
            system_.lookup(name, context, std::move(done));
            return;
        }
        // Noted rather than failed here, since a resolver cannot end a running test;
        // cleanupTestCase() looks at the list.
        refused << name;
        // An empty list of addresses means the name was not found. It is delivered from the event
        // loop, so the caller never gets its answer inside lookup(), and with context as the
        // receiver the timer is dropped if the asking object goes first.
        QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
    }
    QStringList refused;

private:
    net::SystemHostResolver system_;
};

// Every event of a component in order ("lookup", "connecting", "connect", "read",
// "disconnect", "error"), what each read found, and the texts of the failures with what they
// tell beside their text.
class EventLog : public QObject {
public:
    // Client and log live in one thread, so the slots run directly and the list has the order of
    // emission. With the log as context, the connections end when either object goes, whichever is
    // first.
    explicit EventLog(TClientSocket& client) : client_(client) {
        connect(&client, &TClientSocket::onLookup, this, [this] { events << "lookup"; });
        connect(&client, &TClientSocket::onConnecting, this, [this] { events << "connecting"; });
        connect(&client, &TClientSocket::onConnect, this, [this] {
            // Noted before the handler runs, so events the handler itself causes come after
            // "connect" in the list.
            events << "connect";
            // Taken inside the handler because a closed connection no longer has a remote address,
            // as serverClosesNormally() checks.
            remoteAtConnect = client_.Socket()->RemoteAddress();
            run(whenConnected);
        });
        connect(&client, &TClientSocket::onRead, this, [this] {
            events << "read";
            // With takeOnRead off the event is still noted but the bytes stay in the socket and
            // whenRead is not called.
            if (!takeOnRead)
                return;
            // One entry for each read event that is taken, not for each line: a greeting sent in
            // two pieces gives two entries.
            const QByteArray got = client_.Socket()->ReceiveText();
            reads << got;
            run([&] {
                if (whenRead)
                    whenRead(got);
            });
        });
        connect(&client, &TClientSocket::onDisconnect, this, [this] { events << "disconnect"; });
        // The three lists grow together here, so equal indexes belong to one error event. A
        // failure caught in run() goes to errors alone, after which the indexes no longer match.
        connect(&client, &TClientSocket::onError, this, [this](const ESocketError& error) {
            events << "error";
            errors << error.message();
            systemTexts << error.systemText();
            unresolvedHosts << error.unresolvedHost();
        });
    }

    // Looks at the whole log, so an event that has already happened satisfies it at once. It
    // cannot be used to wait for a second event of the same name; waitForReads() counts instead.
    bool waitFor(const QString& event, int timeoutMs = kWaitMs) const {
        return QTest::qWaitFor([&] { return events.contains(event); }, timeoutMs);
    }
    bool waitForReads(qsizetype count) const {
        return QTest::qWaitFor([&] { return reads.size() >= count; }, kWaitMs);
    }
    // Joined without separators, so a comparison with it does not depend on how TCP cut the stream
    // into pieces.
    QByteArray allRead() const { return reads.join(); }

    QStringList events;
    QList<QByteArray> reads;
    QStringList errors;
    QStringList systemTexts;
    QStringList unresolvedHosts;
    QString remoteAtConnect;
    bool takeOnRead = true;
    // Both handlers may be set after the log is built, as they are looked up when the event comes;
    // an empty one is skipped.
    std::function<void()> whenConnected;
    std::function<void(const QByteArray&)> whenRead;

private:
    // A handler of the program catches its failures; so do these, and keep them as errors.
    void run(const std::function<void()>& handler) {
        // An exception must not leave a slot and travel through Qt's event loop. The prefix sets
        // it apart from failures reported by the error event, and any test that compares errors
        // exactly or expects none will fail on it.
        try {
            if (handler)
                handler();
        } catch (const ESocketError& error) {
            errors << "thrown: " + error.message();
        }
    }

    TClientSocket& client_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    // Port 0 lets the kernel pick a free port. The probe stops listening when the function
    // returns, which leaves a number that was valid a moment ago and has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An empty result means Open() returned normally and whatever follows comes as events; otherwise
// it is the text of the exception.
QString openCatching(TClientSocket& client) {
    try {
        client.Open();
    } catch (const ESocketError& error) {
        return error.message();
    }
    return QString();
}

// The events of a component, with the failures' kinds and reasons; StartTls() at connect.
class TlsLog : public QObject {
public:
    // The settings are captured by value, because the lambda runs long after the constructor's
    // argument has gone. StartTls() is called inside the connect event, before the test can read
    // anything in plain text.
    TlsLog(TClientSocket& client, net::TlsSettings settings) : client_(client) {
        connect(&client, &TClientSocket::onConnect, this, [this, settings] {
            events << "connect";
            client_.StartTls(settings);
        });
        connect(&client, &TClientSocket::onSecured, this, [this] {
            events << "secured";
            // Sampled inside the event, so the result does not depend on whether the connection
            // still stands when the test looks at it.
            secured = client_.Socket()->isSecured();
        });
        connect(&client, &TClientSocket::onRead, this, [this] {
            events << "read";
            read += client_.Socket()->ReceiveText();
        });
        connect(&client, &TClientSocket::onDisconnect, this, [this] { events << "disconnect"; });
        connect(&client, &TClientSocket::onError, this, [this](const ESocketError& e) {
            // Holds the latest failure only; SecureFailure::None and an empty reason mean that no
            // error event has come.
            events << "error";
            kind = e.secureFailure();
            reason = e.reason();
        });
    }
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

const QHostAddress kLoopback(QHostAddress::LocalHost);

// Points the client at the scripted server on 127.0.0.1 and opens the connection.
void openOnLoopback(TClientSocket& client, const ScriptedPop3Server& server) {
    client.setAddress("127.0.0.1");
    client.setPort(server.port());
    client.Open();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to fill the rows of the slot it is named after. point() stands outside the slots section
// so that it is not taken for a test.
class TestClientSocket : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectsWithEventsInOrder_data();
    void connectsWithEventsInOrder();
    void refusedPort();
    void unresolvableName();
    void numericAddressThatIsNone_data();
    void numericAddressThatIsNone();
    void connectDeadline();

    void splitGreetingArrivesAsTwoReads();
    void serverClosesNormally();
    void serverClosesWhileTheReadHandlerWaits();
    void serverResets();
    void sendOnResetConnectionReportsTheResetOnce();
    void replyDeadline_data();
    void replyDeadline();
    void replyTimeoutLimit();

    void settersWhileInactive();
    void changeRefusedWhileActive_data();
    void changeRefusedWhileActive();

    void closeDeliversWhatWasSent_data();
    void closeDeliversWhatWasSent();
    void openRightAfterClose();
    void connectionCloseIsImmediate();
    void destructionIsQuiet();

    // Securing the connection.
    void securedThenDecryptedReads();
    void tlsFailures_data();
    void tlsFailures();
    void authoritiesFromTheEnvironment_data();
    void authoritiesFromTheEnvironment();
    void caFileThenTheSystem_data();
    void caFileThenTheSystem();

private:
    void point(TClientSocket& client, const ScriptedPop3Server& server, const QString& name = QString());

    // Shared with the program-wide setting, and kept here so that its list of refused names can
    // still be read after that setting is cleared.
    std::shared_ptr<LocalhostOnlyResolver> programResolver_;
    // Holds the first authority's files, the second's in a subfolder, and the files single tests
    // add. QTemporaryDir deletes the lot when the test object goes.
    QTemporaryDir folder_;
    TestCertificates certs_;
    // A second authority, to play the system's, with certificates of its own.
    TestCertificates systemCerts_;
};

// Sets environment variables (an empty value unsets one) until it goes.
class ScopedEnvironment {
public:
    // The old value is read before the new one is put in its place. The order matters: the other
    // way round the destructor would "restore" the test's own value.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        for (const auto& [name, value] : values) {
            before_.append({name, qgetenv(name)});
            value.isEmpty() ? (void)qunsetenv(name) : (void)qputenv(name, QFile::encodeName(value));
        }
    }
    ~ScopedEnvironment() {
        // A null value means the variable was not set before, while an empty but non-null one
        // means it was set to nothing; testing isEmpty() here would lose that difference.
        for (const auto& [name, value] : before_)
            value.isNull() ? (void)qunsetenv(name) : (void)qputenv(name, value);
    }
    // A copy would put the old values back a second time, possibly while another scope's values
    // are meant to hold.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The names are kept as bare pointers, so they have to outlive the object; the callers pass
    // string literals.
    QList<std::pair<const char*, QByteArray>> before_;
};

// Runs before any _data function, which is why tlsFailures_data() can already copy the authority's
// file. A failed check here makes Qt Test skip the tests, so none of them meets missing
// certificates.
void TestClientSocket::initTestCase() {
    programResolver_ = std::make_shared<LocalhostOnlyResolver>();
    net::HostResolver::setProgramDefault(programResolver_);
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    // The authorities use the same file names, such as ca.key and pop.csr, so the second needs a
    // folder of its own or it would overwrite the first.
    const QString system = folder_.filePath(QStringLiteral("system"));
    QVERIFY(QDir().mkpath(system));
    QVERIFY2(systemCerts_.make(system), qPrintable(systemCerts_.errorString()));
}

void TestClientSocket::cleanupTestCase() {
    // Cleared before the check, so that a failure, which leaves the function at once, does not
    // leave the tests' resolver installed.
    net::HostResolver::setProgramDefault(nullptr);
    // An empty list proves that no client fell back on the program-wide resolver for a name other
    // than "localhost"; otherwise the message lists the names.
    QVERIFY2(programResolver_->refused.isEmpty(), qPrintable(programResolver_->refused.join(", ")));
}

// A row fills either host or address; address is used only when host is empty. The server listens
// on serverOn alone, so a client that chose the wrong address family would not reach it.
void TestClientSocket::connectsWithEventsInOrder_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<QHostAddress>>("lookupAnswer"); // for host "mailhost"
    // Added to the server's real port, which is known only once it listens.
    QTest::addColumn<int>("portAbove16Bits");
    QTest::addColumn<QHostAddress>("serverOn");
    QTest::addColumn<QStringList>("eventsInsideOpen");
    QTest::addColumn<QString>("remoteAddress");
    // What Open() emits before it returns. A name has to wait for its answer, so "connecting"
    // comes later; a numeric address still gives the "lookup" event but goes straight on to
    // "connecting" within the call.
    const QStringList nameLookup{"lookup"};
    const QStringList noLookup{"lookup", "connecting"};
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    QTest::newRow("localhost through /etc/hosts")
        << "localhost"
        << "" << QList<QHostAddress>() << 0 << kLoopback << nameLookup << "127.0.0.1";
    QTest::newRow("name through the resolver")
        << "mailhost"
        << "" << QList<QHostAddress>{kLoopback} << 0 << kLoopback << nameLookup << "127.0.0.1";
    // The resolver names the IPv6 address first, so taking simply the first answer would give the
    // wrong remote address.
    QTest::newRow("IPv4 preferred to IPv6")
        << "mailhost"
        << "" << QList<QHostAddress>{v6, kLoopback} << 0 << kLoopback << nameLookup << "127.0.0.1";
    QTest::newRow("IPv6 when there is no IPv4")
        << "mailhost"
        << "" << QList<QHostAddress>{v6} << 0 << v6 << nameLookup << "::1";
    QTest::newRow("IPv6 address") << ""
                                  << "::1" << QList<QHostAddress>() << 0 << v6 << noLookup << "::1";
    QTest::newRow("numeric address") << ""
                                     << "127.0.0.1" << QList<QHostAddress>() << 0 << kLoopback << noLookup
                                     << "127.0.0.1";
    // With a server on port 40000 the client is given 105536, and 105536 - 65536 is 40000 again.
    QTest::newRow("only the low 16 bits of the port")
        << ""
        << "127.0.0.1" << QList<QHostAddress>() << 65536 << kLoopback << noLookup << "127.0.0.1";
}

void TestClientSocket::connectsWithEventsInOrder() {
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QList<QHostAddress>, lookupAnswer);
    QFETCH(int, portAbove16Bits);
    QFETCH(QHostAddress, serverOn);
    QFETCH(QStringList, eventsInsideOpen);
    QFETCH(QString, remoteAddress);

    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    if (!server.listen(serverOn))
        QSKIP("no such loopback address on this machine");
    TClientSocket client;
    // "localhost" keeps the program-wide resolver, which is the path its row is about; the other
    // rows are answered from a table.
    if (host != QLatin1String("localhost"))
        client.setResolver(std::make_shared<TableResolver>(Answers{{"mailhost", lookupAnswer}}));
    EventLog log(client);
    if (!host.isEmpty())
        client.setHost(host);
    else
        client.setAddress(address);
    client.setPort(server.port() + portAbove16Bits);

    client.Open();
    // Compared before the event loop has run, so this is exactly the synchronous part of Open().
    QCOMPARE(log.events, eventsInsideOpen);
    // The two states differ here: Active() is true from Open() on, Connected() only once the
    // connection stands.
    QVERIFY(client.Active());
    QVERIFY(!client.Socket()->Connected());

    QVERIFY(log.waitForReads(1));
    // However the events were split between Open() and the event loop, the complete order is the
    // same for names and addresses.
    QCOMPARE(log.events, (QStringList{"lookup", "connecting", "connect", "read"}));
    QCOMPARE(log.remoteAtConnect, remoteAddress);
    QCOMPARE(client.Socket()->RemoteAddress(), remoteAddress);
    QCOMPARE(log.allRead(), "+OK ready\r\n");
    QVERIFY(client.Socket()->Connected());
    // One session shows that the client made a single connection, with no extra attempt at another
    // address of the list.
    QCOMPARE(server.sessionCount(), 1);
    QVERIFY(log.errors.isEmpty());
}

// Documented form: the refusal reaches this kernel after connect() has returned, so it is an
// asynchronous error; a kernel that refuses inside connect() itself makes Open() throw the
// "Windows socket error" form instead. Either way the number is 10061.
void TestClientSocket::refusedPort() {
    TClientSocket client;
    EventLog log(client);
    client.setAddress("127.0.0.1");
    client.setPort(closedPort());

    const QString thrown = openCatching(client);
    // Which branch runs depends on the kernel. The checks after it hold for both.
    if (thrown.isEmpty()) {
        QVERIFY(log.waitFor("error"));
        QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10061"});
        // The user is told the system's words, which the number alone does not carry.
        QCOMPARE(log.systemTexts, QStringList{net::nativeErrorText(ECONNREFUSED)});
        // Empty, because the address was fine and only the port refused; a name that is not found
        // is marked here instead.
        QCOMPARE(log.unresolvedHosts, QStringList{""});
    } else {
        QCOMPARE(thrown, "Windows socket error: Connection refused (10061), on API 'connect'");
    }
    // Only the first two events are compared, since the asynchronous form has "error" as a third
    // and the thrown form has not.
    QCOMPARE(log.events.mid(0, 2), (QStringList{"lookup", "connecting"}));
    QVERIFY(!log.events.contains("connect"));
    QVERIFY(!client.Active());
    QVERIFY(!client.Socket()->Connected());
}

void TestClientSocket::unresolvableName() {
    TClientSocket client;
    auto resolver = std::make_shared<TableResolver>(Answers());
    client.setResolver(resolver);
    EventLog log(client);
    client.setHost("nowhere.example.org");
    client.setPort(110);

    client.Open();
    // The failed lookup is not reported inside Open(), even though the table has its answer at
    // hand.
    QCOMPARE(log.events, QStringList{"lookup"});
    QVERIFY(log.waitFor("error"));
    // "connecting" is emitted although there is no address to connect to: the failure is reported
    // as one of the connect step, in the order a program would see for a bad address.
    QCOMPARE(log.events, (QStringList{"lookup", "connecting", "error"}));
    QCOMPARE(log.errors,
             QStringList{"Windows socket error: Cannot assign requested address (10049), on API 'connect'"});
    // The number is the one of an address that is none; only the mark tells the name was not found.
    QCOMPARE(log.unresolvedHosts, QStringList{"nowhere.example.org"});
    // The exact list shows that the name was asked for once and passed on unchanged.
    QCOMPARE(resolver->asked, QStringList{"nowhere.example.org"});
    QVERIFY(!client.Active());
}

// setAddress() takes these texts without complaint; they are refused when the connection is
// opened.
void TestClientSocket::numericAddressThatIsNone_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("byte out of range") << "999.1.1.1";
    QTest::newRow("not numeric") << "mail_host";
    QTest::newRow("empty") << "";
    // Windows Sockets refuses "any"; this kernel would connect to itself.
    QTest::newRow("any") << "0.0.0.0";
}

void TestClientSocket::numericAddressThatIsNone() {
    QFETCH(QString, address);
    TClientSocket client;
    EventLog log(client);
    client.setAddress(address);
    // No listener waits there, so an attempt made in spite of the bad address could not succeed by
    // accident.
    client.setPort(closedPort());

    QCOMPARE(openCatching(client),
             "Windows socket error: Cannot assign requested address (10049), on API 'connect'");
    // No "error" event follows, because the failure was thrown to the caller of Open(). A failure
    // is told one way or the other, not both.
    QCOMPARE(log.events, (QStringList{"lookup", "connecting"}));
    QVERIFY(!client.Active());
}

void TestClientSocket::connectDeadline() {
    TClientSocket client;
    // This resolver leaves the lookup unanswered, so the deadline has to cover the time spent on
    // the name as well as the connect itself.
    client.setResolver(TableResolver::silent());
    client.setConnectTimeout(kShortTimeoutMs);
    EventLog log(client);
    client.setHost("slowhost");
    client.Open();

    QVERIFY(log.waitFor("error"));
    // Without "connecting": the deadline struck while the name was still being looked up, unlike a
    // name that is not found.
    QCOMPARE(log.events, (QStringList{"lookup", "error"}));
    QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10060"});
    QCOMPARE(log.systemTexts, QStringList{net::nativeErrorText(ETIMEDOUT)});
    QVERIFY(!client.Active());
}

void TestClientSocket::splitGreetingArrivesAsTwoReads() {
    ScriptedPop3Server server;
    // The pause of 300 ms keeps the pieces from arriving together, which would make them a single
    // read.
    server.sendRaw({"+OK POP3 rea", "dy\r\n"}, 300).stall();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    openOnLoopback(client, server);

    QVERIFY(log.waitForReads(2));
    QCOMPARE(log.reads, (QList<QByteArray>{"+OK POP3 rea", "dy\r\n"}));
    // Each read took what was there, so nothing is left behind and asking again gives an empty
    // text rather than a failure.
    QCOMPARE(client.Socket()->ReceiveText(), QByteArray());
}

void TestClientSocket::serverClosesNormally() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("USER bob").send("+OK").closeNormally();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    log.whenRead = [&](const QByteArray& got) {
        // The server's second reply is a bare "+OK", which does not match, so USER is sent once
        // and the script finds no line it did not expect.
        if (got.startsWith("+OK ready"))
            client.Socket()->SendText("USER bob\r\n");
    };
    openOnLoopback(client, server);

    QVERIFY(log.waitFor("disconnect"));
    // Compared as one text, because the two replies may reach the client in any number of pieces.
    QCOMPARE(log.allRead(), "+OK ready\r\n+OK\r\n");
    QCOMPARE(log.events.last(), "disconnect");
    QVERIFY(log.errors.isEmpty());
    QVERIFY(server.mismatches().isEmpty());
    QVERIFY(!client.Socket()->Connected());
    QVERIFY(!client.Active());
    // The address goes with the connection, so a program that wants to show it later has to keep
    // its own copy.
    QCOMPARE(client.Socket()->RemoteAddress(), QString());
    // A closed connection takes sends silently and has nothing to read.
    client.Socket()->SendText("PASS secret\r\n");
    QCOMPARE(client.Socket()->ReceiveText(), QByteArray());
    QVERIFY(log.errors.isEmpty());
}

void TestClientSocket::serverClosesWhileTheReadHandlerWaits() {
    // The program shows a box from its read handler: a nested event loop in which the server
    // hangs up. The handler must be able to return, and close, once the box has gone.
    ScriptedPop3Server server;
    server.send("-ERR [AUTH] Authentication failed.").closeNormally();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    log.whenRead = [&](const QByteArray&) {
        QEventLoop box; // open until a while after the hang-up, as a user takes time to answer
        // The box is the context, so the connection disappears with it when the handler returns
        // and nothing calls into a loop that is gone.
        connect(&client, &TClientSocket::onDisconnect, &box,
                [&box] { QTimer::singleShot(100, &box, &QEventLoop::quit); });
        // A way out if no disconnect comes: the box closes after 5 seconds and the test fails on
        // its checks instead of hanging.
        QTimer::singleShot(kWaitMs, &box, &QEventLoop::quit);
        box.exec();
        // The server has already hung up here; closing again must be harmless and must not give a
        // second disconnect.
        client.Socket()->Close();
    };
    openOnLoopback(client, server);

    // The nested loop runs inside this wait, so by the time it returns the read handler has
    // returned too and its Close() is done.
    QVERIFY(log.waitFor("disconnect"));
    QTest::qWait(50); // what the event loop still had for the connection
    // Compared from the first read to the end of the log, which would show a disconnect reported
    // twice or an error after it.
    QCOMPARE(log.events.mid(log.events.indexOf("read")), QStringList({"read", "disconnect"}));
    QVERIFY(log.errors.isEmpty());
}

void TestClientSocket::serverResets() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("USER bob").reset();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    log.whenRead = [&](const QByteArray&) { client.Socket()->SendText("USER bob\r\n"); };
    openOnLoopback(client, server);

    QVERIFY(log.waitFor("error"));
    QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10054"});
    // A reset is reported as an error in place of a disconnect, so a program has to treat either
    // event as the end of the connection.
    QVERIFY(!log.events.contains("disconnect"));
    QVERIFY(!client.Socket()->Connected());
    QVERIFY(!client.Active());
}

void TestClientSocket::sendOnResetConnectionReportsTheResetOnce() {
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    openOnLoopback(client, server);
    QVERIFY(log.waitForReads(1));

    server.resetNow();
    // Time for the kernel to take the reset, without the event loop that would report it.
    QThread::msleep(100);
    // The socket still believes it is connected, since its event loop has not run; SendText() must
    // not throw although the peer has gone.
    client.Socket()->SendText("USER bob\r\n"); // the send goes on, the failure comes as an event
    QVERIFY(log.waitFor("error"));
    QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10054"});
    QVERIFY(!client.Socket()->Connected());
    // Both the failed send and the reset itself could be reported. The pause gives a second report
    // time to come, and the count shows there is just one.
    QTest::qWait(100);
    QCOMPARE(log.errors.size(), 1);
    QVERIFY(!log.events.contains("disconnect"));
}

void TestClientSocket::replyDeadline_data() {
    QTest::addColumn<QByteArrayList>("serverSends");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("silent server") << QByteArrayList() << true;
    // Ten pieces, one every 100 ms: only a deadline that partial data leaves alone passes
    // before the last of them.
    QTest::newRow("partial reply does not count") << QByteArrayList(10, "+") << true;
    // The line end is what makes this a whole reply to the test's read handler, which then calls
    // replyArrived().
    QTest::newRow("reply arrived disarms") << QByteArrayList{"+OK ready\r\n"} << false;
}

void TestClientSocket::replyDeadline() {
    QFETCH(QByteArrayList, serverSends);
    QFETCH(bool, timesOut);

    ScriptedPop3Server server;
    server.sendRaw(serverSends, 100).stall();
    QVERIFY(server.listen());
    TClientSocket client;
    // 300 ms. Ten pieces at 100 ms intervals take about 900 ms, so the deadline falls in the
    // middle of them; were it restarted by each piece, the 100 ms gaps would never reach it.
    client.setReplyTimeout(3 * kShortTimeoutMs / 2);
    EventLog log(client);
    // The deadline is armed by the program, not by the connection being made, and it has to be
    // armed after connecting.
    log.whenConnected = [&] { client.expectReply(); };
    // The socket does not know what a complete reply looks like. The caller decides, and here a
    // piece that ends in a line feed counts.
    log.whenRead = [&](const QByteArray& got) {
        if (got.endsWith('\n'))
            client.replyArrived();
    };
    openOnLoopback(client, server);
    QVERIFY(log.waitFor("connect"));

    if (timesOut) {
        QVERIFY(log.waitFor("error"));
        QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10060"});
        // Fewer bytes than the server had to send proves that the deadline passed between pieces
        // and not after the last. The silent server has nothing to send, hence the second
        // condition.
        QVERIFY(log.allRead().size() < serverSends.join().size() || serverSends.isEmpty());
        QVERIFY(!client.Socket()->Connected());
        // Giving up also closes the connection, which the server sees from its side.
        QVERIFY(server.waitForClientClose());
    } else {
        QVERIFY(log.waitForReads(1));
        // 600 ms is twice the deadline, so one that had not been disarmed would have shown itself
        // by now.
        QTest::qWait(3 * kShortTimeoutMs);
        QVERIFY(log.errors.isEmpty());
        QVERIFY(client.Socket()->Connected());
    }
}

void TestClientSocket::replyTimeoutLimit() {
    // The program asks for a minute; the limit gives up on the silent server long before.
    ScriptedPop3Server server;
    server.stall();
    QVERIFY(server.listen());
    TClientSocket client;
    client.setReplyTimeout(60000);
    // The smaller of the two values holds: 200 ms against 60000.
    client.setReplyTimeoutLimit(kShortTimeoutMs);
    EventLog log(client);
    log.whenConnected = [&] { client.expectReply(); };
    openOnLoopback(client, server);
    // Two seconds are plenty for a 200 ms limit and far too short for the minute asked for, so
    // this wait fails if the limit is ignored.
    QVERIFY(log.waitFor("error", 10 * kShortTimeoutMs));
    QCOMPARE(log.errors, QStringList{"Asynchronous socket error 10060"});
}

// Host and address exclude each other: setting one clears the other, so there is never a doubt
// which of them Open() will use. The last one set wins.
void TestClientSocket::settersWhileInactive() {
    TClientSocket client;
    client.setAddress("192.0.2.10");
    client.setHost("mailhost");
    QCOMPARE(client.Host(), "mailhost");
    QCOMPARE(client.Address(), QString());
    client.setAddress("192.0.2.10");
    QCOMPARE(client.Address(), "192.0.2.10");
    QCOMPARE(client.Host(), QString());
    client.setPort(995);
    QCOMPARE(client.Port(), 995);
}

void TestClientSocket::changeRefusedWhileActive_data() {
    QTest::addColumn<bool>("byName");
    QTest::addColumn<bool>("connectFirst"); // false: still looking the name up
    QTest::addColumn<QString>("property");
    // For the port, "same" stands for the current number and anything else for that number plus
    // one, as the real port is not known when the rows are made.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    // The same five changes are tried in both phases, because the properties are locked from
    // Open() on and not just once connected.
    for (const bool connectFirst : {false, true}) {
        const char* phase = connectFirst ? "connected: " : "looking up: ";
        // The return type has to be spelled out: plain auto would drop the reference, and a
        // QTestData cannot be copied.
        auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s%s", phase, name); };
        row("other host") << true << connectFirst << "host"
                          << "otherhost" << true;
        // Host names are compared without regard to case, so this is no change. The client keeps
        // its old spelling, which the test checks afterwards.
        row("host in other case") << true << connectFirst << "host"
                                  << "MailHost" << false;
        row("address instead of host") << true << connectFirst << "address"
                                       << "127.0.0.1" << true;
        row("other port") << true << connectFirst << "port"
                          << "" << true;
        row("same port") << true << connectFirst << "port"
                         << "same" << false;
    }
    QTest::newRow("connected by address: other address") << false << true << "address"
                                                         << "127.0.0.2" << true;
    QTest::newRow("connected by address: same address") << false << true << "address"
                                                        << "127.0.0.1" << false;
    QTest::newRow("connected by address: host instead") << false << true << "host"
                                                        << "mailhost" << true;
}

void TestClientSocket::changeRefusedWhileActive() {
    QFETCH(bool, byName);
    QFETCH(bool, connectFirst);
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(bool, refused);

    ScriptedPop3Server server;
    server.stall();
    QVERIFY(server.listen());
    TClientSocket client;
    // A silent resolver holds the client in the lookup phase for as long as the test needs; the
    // table lets it go on to connect.
    client.setResolver(connectFirst ? std::make_shared<TableResolver>(Answers{{"mailhost", {kLoopback}}})
                                    : TableResolver::silent());
    EventLog log(client);
    if (byName)
        client.setHost("mailhost");
    else
        client.setAddress("127.0.0.1");
    client.setPort(server.port());
    client.Open();
    if (connectFirst)
        QVERIFY(log.waitFor("connect"));
    // Holds in both phases, and is the condition under which changes are refused.
    QVERIFY(client.Active());
    const QString host = client.Host();
    const QString address = client.Address();
    const int port = client.Port();

    QString thrown;
    try {
        if (property == QLatin1String("host"))
            client.setHost(value);
        else if (property == QLatin1String("address"))
            client.setAddress(value);
        else
            client.setPort(value == QLatin1String("same") ? port : port + 1);
    } catch (const ESocketError& error) {
        thrown = error.message();
    }
    // Setting the value the client already has passes without an exception, which leaves thrown
    // empty.
    QCOMPARE(thrown, refused ? "Can't change value while socket is active" : "");
    // Whether the change was refused or accepted as no change, the properties read as before and
    // the connection goes on.
    QCOMPARE(client.Host(), host);
    QCOMPARE(client.Address(), address);
    QCOMPARE(client.Port(), port);
    QVERIFY(client.Active());
}

void TestClientSocket::closeDeliversWhatWasSent_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qsizetype>("bytesBeforeQuit");
    QTest::newRow("QUIT alone") << false << qsizetype(0);
    // More than the kernel takes at once: most of it is still queued here when Close() comes.
    QTest::newRow("QUIT behind 8 MB") << false << qsizetype(8 * 1024 * 1024);
    // Over TLS the bytes are still to be encrypted as well.
    QTest::newRow("TLS: QUIT alone") << true << qsizetype(0);
    // Smaller than in plain text, but still far more than a single TLS record can hold, so
    // encryption has to go on after Close() has returned.
    QTest::newRow("TLS: QUIT behind 1 MB") << true << qsizetype(1024 * 1024);
}

void TestClientSocket::closeDeliversWhatWasSent() {
    QFETCH(bool, tls);
    QFETCH(qsizetype, bytesBeforeQuit);
    ScriptedPop3Server server;
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    if (tls)
        log.whenConnected = [&] {
            client.StartTls({QString::fromLatin1(TestCertificates::kPopHost), certs_.caFile()});
        };
    // Sending and closing happen within one event, so the event loop gets no chance to write
    // anything out between the last SendText() and Close().
    log.whenRead = [&](const QByteArray&) {
        if (bytesBeforeQuit > 0)
            client.Socket()->SendText(QByteArray(bytesBeforeQuit, 'x'));
        client.Socket()->SendText("QUIT\r\n");
        client.Close();
    };
    openOnLoopback(client, server);
    QVERIFY(log.waitForReads(1));
    // To the program the connection is over at once, although the bytes are still on their way in
    // the background.
    QVERIFY(!client.Active());
    QVERIFY(!client.Socket()->Connected());

    QVERIFY(server.waitForClientClose(0, 10000));
    // The 6 is the length of "QUIT" with its CR and LF: behind 8 MB the server must have received
    // 8388608 + 6 = 8388614 bytes, neither cut short nor doubled.
    QCOMPARE(server.received().size(), bytesBeforeQuit + 6);
    QVERIFY(server.received().endsWith("QUIT\r\n"));
    // A close the program asks for gives no disconnect event. The list is the same over TLS
    // because this log does not listen for the secured event.
    QCOMPARE(log.events, (QStringList{"lookup", "connecting", "connect", "read"}));
}

void TestClientSocket::openRightAfterClose() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    openOnLoopback(client, server);
    QVERIFY(log.waitForReads(1));

    client.Socket()->SendText("QUIT\r\n");
    client.Close();
    // Called with no event loop in between, so the old connection is still sending its QUIT while
    // the new one is being opened; the two must not share state.
    client.Open();
    QVERIFY(log.waitForReads(2));
    QCOMPARE(log.reads.last(), "+OK ready\r\n");
    QVERIFY(client.Socket()->Connected());
    // The second session runs the script from its start, which is why the greeting is read again.
    QCOMPARE(server.sessionCount(), 2);
    QVERIFY(server.waitForScriptEnd(0));
    QVERIFY(server.mismatches().isEmpty());
    // The first connection's goodbye went to the background close, not to the new connection.
    QTest::qWait(100);
    QVERIFY(!log.reads.contains("+OK bye\r\n"));
    // Nor may the end of the first connection be announced, as the program would take it for the
    // end of the new one.
    QVERIFY(!log.events.contains("disconnect"));
}

void TestClientSocket::connectionCloseIsImmediate() {
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    EventLog log(client);
    openOnLoopback(client, server);
    QVERIFY(log.waitForReads(1));

    // This closes the connection rather than the component, yet Active() becomes false too. As
    // with Close() on the client, no disconnect event follows.
    client.Socket()->Close();
    QVERIFY(!client.Socket()->Connected());
    QVERIFY(!client.Active());
    QVERIFY(server.waitForClientClose());
    QCOMPARE(log.events, (QStringList{"lookup", "connecting", "connect", "read"}));
}

void TestClientSocket::destructionIsQuiet() {
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    // On the heap, so that the client can be destroyed in mid-test while the log lives on to
    // record what its destructor emits.
    auto client = std::make_unique<TClientSocket>();
    EventLog log(*client);
    log.takeOnRead = false; // leave the greeting unread: destruction must not report it
    client->setAddress("127.0.0.1");
    client->setPort(server.port());
    client->Open();
    QVERIFY(log.waitFor("read"));
    QVERIFY(server.waitForScriptEnd());

    const QStringList before = log.events;
    client.reset();
    QVERIFY(server.waitForClientClose());
    // Time for anything still queued to arrive; equality with the saved list then shows that
    // neither a read nor a disconnect or error came out of the destruction.
    QTest::qWait(50);
    QCOMPARE(log.events, before);
}

// Both the certificate's host name and the given one lead to loopback, so a test can connect under
// a name the certificate does not cover. With no name given, the certificate's own is used.
void TestClientSocket::point(TClientSocket& client, const ScriptedPop3Server& server, const QString& name) {
    client.setResolver(TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost), name}));
    client.setHost(name.isEmpty() ? QString::fromLatin1(TestCertificates::kPopHost) : name);
    client.setPort(server.port());
    client.setReplyTimeout(1000);
}

void TestClientSocket::securedThenDecryptedReads() {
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
    // "secured" comes before the first read, so the greeting is not handed over until the
    // handshake is done.
    QCOMPARE(log.events, (QStringList{"connect", "secured", "read"}));
    QVERIFY(log.secured);
    QCOMPARE(log.read, QByteArray("+OK ready\r\n"));
    client.Socket()->SendText("HELO bob\r\n");
    QVERIFY(log.waitFor("disconnect"));
    QCOMPARE(log.read, QByteArray("+OK ready\r\n-ERR\r\n"));
    QVERIFY(server.mismatches().isEmpty());
    // The server's side of the same proof: what it decrypts is the line as sent, with nothing
    // before or after it.
    QCOMPARE(server.received(), QByteArray("HELO bob\r\n"));
}

void TestClientSocket::tlsFailures_data() {
    QTest::addColumn<QString>("name");   // typed; empty: the certificate's own
    QTest::addColumn<QString>("caFile"); // "ca": the tests' authority; "none"; otherwise a path
    QTest::addColumn<bool>("tlsServer");
    QTest::addColumn<int>("kind");
    // Part of the expected reason; empty matches any text, and the test still demands that there
    // is one.
    QTest::addColumn<QString>("reasonHas");
    const int untrusted = int(SecureFailure::Untrusted);
    QTest::newRow("unknown issuer") << ""
                                    << "none" << true << untrusted << "issuer";
    // The name leads to the same server, whose certificate is for another host. Its issuer is
    // trusted here, so the name alone is at fault.
    QTest::newRow("another host's certificate") << "mail.test"
                                                << "ca" << true << untrusted << "host name";
    QTest::newRow("CAFile with no certificate") << ""
                                                << "/nonexistent/ca.pem" << true << untrusted
                                                << "no certificate could be read from /nonexistent/ca.pem";
    // Bounded: the file is read while the window waits, so a huge file or a FIFO is not read at
    // all, even when the authority is in it.
    const QString large = folder_.filePath(QStringLiteral("large-ca.pem"));
    QFile::copy(certs_.caFile(), large);
    QFile grown(large);
    // One byte over the limit, so the row tests the boundary itself.
    if (grown.open(QIODevice::ReadWrite))
        grown.resize(net::CaFile::kMaxBytes + 1); // the authority first, then zeros
    QTest::newRow("CAFile over 10 MiB")
        << "" << large << true << untrusted << QStringLiteral("%1 is larger than 10 MiB").arg(large);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // client that tried would hang rather than fail.
    const QString fifo = folder_.filePath(QStringLiteral("ca-fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("CAFile a FIFO") << "" << fifo << true << untrusted
                                   << QStringLiteral("%1 is not a regular file").arg(fifo);
    // The server's plain greeting arrives where a TLS message is expected. That is a failed
    // handshake and not a matter of trust, so the kind differs from the other rows.
    QTest::newRow("plain server") << ""
                                  << "ca" << false << int(SecureFailure::HandshakeFailed) << "";
}

void TestClientSocket::tlsFailures() {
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
    // "ca" becomes the authority's file and "none" an empty setting; anything else is passed on as
    // a path, including one that does not exist.
    const QString ca = caFile == QLatin1String("ca")     ? certs_.caFile()
                       : caFile == QLatin1String("none") ? QString()
                                                         : caFile;
    TlsLog log(client, {name.isEmpty() ? QString::fromLatin1(TestCertificates::kPopHost) : name, ca});
    point(client, server, name);
    client.Open();

    QVERIFY(log.waitFor("error"));
    // Neither "secured" nor "read" may appear: nothing the server says reaches the program from a
    // connection that failed its check. No disconnect follows the error either.
    QCOMPARE(log.events, (QStringList{"connect", "error"}));
    QCOMPARE(int(log.kind), kind);
    QVERIFY(!log.reason.isEmpty());
    QVERIFY2(log.reason.contains(reasonHas), qPrintable(log.reason));
    QVERIFY(!client.Socket()->Connected());
    QVERIFY(!client.Active());
}

// SSL_CERT_FILE and SSL_CERT_DIR name the system's authorities as for any OpenSSL program: the
// tests' authority there is trusted without a CAFile (in a directory, under its subject hash as
// OpenSSL looks it up); with both naming places without it, the system's own list no longer
// counts either, and the server is not trusted.
void TestClientSocket::authoritiesFromTheEnvironment_data() {
    QTest::addColumn<QString>("certFile"); // "ca": the tests' authority; "empty": a file holding none
    QTest::addColumn<QString>("certDir");  // "ca": a directory holding it; "unhashed": not under its hash
    QTest::addColumn<bool>("trusted");
    QTest::newRow("SSL_CERT_FILE") << "ca"
                                   << "" << true;
    QTest::newRow("SSL_CERT_DIR") << ""
                                  << "ca" << true;
    // Both variables have to be set, since one left unset would let OpenSSL's built-in place for
    // it count again.
    QTest::newRow("both, without the authority") << "empty"
                                                 << "empty" << false;
    QTest::newRow("SSL_CERT_DIR, not under its hash") << "empty"
                                                      << "unhashed" << false;
}

void TestClientSocket::authoritiesFromTheEnvironment() {
    QFETCH(QString, certFile);
    QFETCH(QString, certDir);
    QFETCH(bool, trusted);
    QProcess hash;
    // Prints the hash of the subject name, under which OpenSSL looks for an authority in a
    // directory.
    hash.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-hash"),
                                           QStringLiteral("-noout"), QStringLiteral("-in"), certs_.caFile()});
    QVERIFY(hash.waitForFinished());
    // OpenSSL numbers certificates that share a hash from 0, so the first is found as the hash
    // followed by ".0".
    const QString hashed = QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + QStringLiteral(".0");
    QHash<QString, QString> dirs;
    // Runs again for each row in the same folders. That does no harm: mkpath() accepts a folder
    // that exists, and QFile::copy() leaves an existing file as it is.
    for (const QString& kind : {QStringLiteral("ca"), QStringLiteral("empty"), QStringLiteral("unhashed")}) {
        dirs[kind] = folder_.filePath(QStringLiteral("env-") + kind);
        QDir().mkpath(dirs[kind]);
    }
    QFile::copy(certs_.caFile(), dirs[QStringLiteral("ca")] + u'/' + hashed);
    QFile::copy(certs_.caFile(), dirs[QStringLiteral("unhashed")] + QStringLiteral("/authority.pem"));
    const QString emptyFile = dirs[QStringLiteral("empty")] + QStringLiteral("/none.pem");
    // Opening for writing creates the file, and the temporary object closes it at once, which
    // leaves it empty.
    QFile(emptyFile).open(QIODevice::WriteOnly);
    const QHash<QString, QString> files{{QStringLiteral("ca"), certs_.caFile()},
                                        {QStringLiteral("empty"), emptyFile}};

    // An empty cell finds no entry in the tables and gives an empty value, which unsets the
    // variable. The object must live until the connection has been judged, and it restores the
    // variables even when a failed check leaves the function early.
    const ScopedEnvironment environment{{"SSL_CERT_FILE", files.value(certFile)},
                                        {"SSL_CERT_DIR", dirs.value(certDir)}};

    ScriptedPop3Server server;
    server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    server.implicitTls();
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    TClientSocket client;
    // No CAFile, so trust can come only from the places the environment names.
    TlsLog log(client, {QString::fromLatin1(TestCertificates::kPopHost), QString()});
    point(client, server);
    client.Open();
    if (trusted) {
        QVERIFY(log.waitFor("read"));
        QVERIFY(log.secured);
        QCOMPARE(log.read, QByteArray("+OK ready\r\n"));
    } else {
        QVERIFY(log.waitFor("error"));
        QCOMPARE(int(log.kind), int(SecureFailure::Untrusted));
    }
}

// With a CAFile, the handshake is given the file's authorities alone, and the system's are
// gathered only for a chain none of them issued; either way, a server is trusted exactly when the
// file's and the system's authorities together vouch for its chain and its name. SSL_CERT_FILE
// plays the system's authorities with a second authority of the tests'.
void TestClientSocket::caFileThenTheSystem_data() {
    QTest::addColumn<QString>("issuer"); // of the server's certificate: "file" or "system"
    // "pop"; "other": for another name; "expired"; "client": for clients only
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("systemPlayed"); // SSL_CERT_FILE names the second authority
    QTest::addColumn<bool>("trusted");
    // Whether the system's authorities are expected to be read at all, apart from whether the
    // server is trusted.
    QTest::addColumn<bool>("systemGathered");
    QTest::addColumn<QString>("reasonHas");
    QTest::newRow("issued under the CAFile") << "file"
                                             << "pop" << true << true << false << "";
    QTest::newRow("issued under the system's authority") << "system"
                                                         << "pop" << true << true << true << "";
    // Here the system's list is consulted and does not help, so it counts as gathered although the
    // server is refused.
    QTest::newRow("issued under neither") << "system"
                                          << "pop" << false << false << true << "issuer";
    // The CAFile does not know this issuer, but the name is wrong as well. No further authority
    // could mend that, so the system's are not gathered; the expired and clients-only rows follow
    // the same reasoning.
    QTest::newRow("the system's authority, another host's certificate")
        << "system"
        << "other" << true << false << false << "host name";
    QTest::newRow("the system's authority, expired") << "system"
                                                     << "expired" << true << false << false << "expired";
    QTest::newRow("the system's authority, for clients only")
        << "system"
        << "client" << true << false << false << "purpose";
    // The issuer is found in the CAFile, so a lookup elsewhere would be pointless, and the expiry
    // is the whole reason.
    QTest::newRow("the CAFile's authority, expired") << "file"
                                                     << "expired" << true << false << false << "expired";
}

void TestClientSocket::caFileThenTheSystem() {
    QFETCH(QString, issuer);
    QFETCH(QString, server);
    QFETCH(bool, systemPlayed);
    QFETCH(bool, trusted);
    QFETCH(bool, systemGathered);
    QFETCH(QString, reasonHas);
    // The authority that issues the server's certificate. The client is always given the first
    // one's file as its CAFile, so "system" means an issuer that file does not hold.
    const TestCertificates& by = issuer == QLatin1String("file") ? certs_ : systemCerts_;
    const QString folder = QFileInfo(by.caFile()).path();
    const TestCertificates::Server which =
        server == QLatin1String("other") ? TestCertificates::Other : TestCertificates::Pop;
    QString cert = by.cert(which);
    // The key and request of the authority's certificate for kPopHost, signed anew.
    if (server == QLatin1String("expired") || server == QLatin1String("client")) {
        const bool expired = server == QLatin1String("expired");
        cert = folder + u'/' + server + QStringLiteral(".pem");
        QString ext = QStringLiteral("pop.ext");
        if (!expired) {
            ext = QStringLiteral("client.ext");
            QFile file(folder + u'/' + ext);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Marks the certificate as usable by clients alone, which a client checking a server
            // has to refuse.
            file.write("basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n"
                       "subjectAltName=DNS:pop.test\n");
        }
        QProcess openssl;
        // The request, the authority's key and the extension file are named without a path, so the
        // command works only from this folder.
        openssl.setWorkingDirectory(folder);
        // Signs the existing request again, with "-1" days for the expired case so that its
        // validity ended before it began to be used. The key pair stays the same, and
        // by.key(which) still fits the new certificate.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       QStringLiteral("pop.csr"), QStringLiteral("-CA"), by.caFile(),
                       QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-days"), expired ? QStringLiteral("-1") : QStringLiteral("7"),
                       QStringLiteral("-extfile"), ext, QStringLiteral("-out"), cert});
        // Checked before the server starts, because it would otherwise be given a certificate file
        // that is missing or half written.
        QVERIFY(openssl.waitForFinished() && openssl.exitCode() == 0);
    }
    // SSL_CERT_DIR is unset in each row, so only SSL_CERT_FILE decides whether the second
    // authority plays the system's.
    const ScopedEnvironment environment{{"SSL_CERT_FILE", systemPlayed ? systemCerts_.caFile() : QString()},
                                        {"SSL_CERT_DIR", QString()}};

    ScriptedPop3Server pop;
    pop.useCertificate(cert, by.key(which));
    pop.implicitTls();
    pop.send("+OK ready").stall();
    QVERIFY(pop.listen());
    TClientSocket client;
    TlsLog log(client, {QString::fromLatin1(TestCertificates::kPopHost), certs_.caFile()});
    point(client, pop);
    // The count goes on across tests in this process, so only its growth during this connection
    // says anything.
    const int gatheredBefore = net::systemAuthoritiesGathered();
    const QSslConfiguration defaultBefore = QSslConfiguration::defaultConfiguration();
    client.Open();
    if (trusted) {
        // On failure the message is the reason for the refusal, or empty if no error event came
        // either.
        QVERIFY2(log.waitFor("read"), qPrintable(log.reason));
        QVERIFY(log.secured);
        QCOMPARE(log.read, QByteArray("+OK ready\r\n"));
    } else {
        // If the server was trusted after all, the message shows the events and the text that was
        // read.
        QVERIFY2(log.waitFor("error"), qPrintable(log.events.join(u' ') + log.read));
        QCOMPARE(log.events, (QStringList{"connect", "error"}));
        QCOMPARE(int(log.kind), int(SecureFailure::Untrusted));
        QVERIFY2(log.reason.contains(reasonHas, Qt::CaseInsensitive), qPrintable(log.reason));
    }
    // Checked after the outcome is known, when any gathering for this connection has taken place.
    QCOMPARE(net::systemAuthoritiesGathered() > gatheredBefore, systemGathered);
    // The system's authorities were lent for the one verification only.
    QVERIFY(QSslConfiguration::defaultConfiguration() == defaultBefore);
}

// The guiless form creates a QCoreApplication: sockets and timers need its event loop, but no
// display has to be present.
QTEST_GUILESS_MAIN(TestClientSocket)
#include "tst_clientsocket.moc"
