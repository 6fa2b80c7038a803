// What the server sends while the program is busy, through the real socket component, plain and
// over TLS. Qt signals no new bytes while the read handler that shows a box (or flushes a batch of
// commands) still runs, and a TLS socket decrypts replies into its buffer during that flush: a
// clean must still see every reply in order, take no line sent ahead of its command as the
// command's reply, and hold no more of a flood than a bounded buffer.

#include "clean/BoxTexts.h"
#include "e2e/CleanRig.h"
#include "e2e/Transport.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"
#include "support/ProcessMemory.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString kPop = QString::fromLatin1(TestCertificates::kPopHost);
const QString Success = QStringLiteral("information All message(s) have been deleted.");
const QString Unexpected = QStringLiteral("error Unexpected reply from server !!");
const QString Confirm = QStringLiteral("confirm Are you sure to empty 'bob' mailbox ?");

// The login of a scripted dialogue, up to and with the reply to STAT.
void loginUpToStat(ScriptedPop3Server& s, const QByteArray& passReply, const QByteArray& statReply) {
    s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR")
        .expectLine("USER bob")
        .send("+OK")
        .expectLine("PASS secret")
        .send(passReply);
    if (passReply.startsWith('-'))
        return;
    s.expectLine("STAT").send(statReply);
}

// Runs the event loop (as an open box does) until `done` holds or `ms` have passed.
template <typename Done> void keepBoxOpen(Done done, int ms) {
    (void)QTest::qWaitFor(done, ms);
}

} // namespace

class TestBusySocket : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bigPipelinedClean_data();
    void bigPipelinedClean();
    void extraLineAfterEachReply_data();
    void extraLineAfterEachReply();
    void lineDuringTheConfirmation_data();
    void lineDuringTheConfirmation();
    void floodDuringEachBox_data();
    void floodDuringEachBox();

private:
    void addTransports();
    std::unique_ptr<CleanRig> scriptedRig(ScriptedPop3Server& server, bool tls, bool confirm);

    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer dovecot_;
};

void TestBusySocket::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    dovecot_.enableTls(certs_);
    QVERIFY2(dovecot_.start(), qPrintable(dovecot_.errorString()));
}

void TestBusySocket::cleanupTestCase() {
    dovecot_.stop();
}

void TestBusySocket::addTransports() {
    QTest::addColumn<bool>("tls");
}

void TestBusySocket::bigPipelinedClean_data() {
    addTransports();
    QTest::addColumn<int>("delayMs"); // each way, through the latency proxy; 0: straight to Dovecot
    QTest::newRow("plain") << false << 0;
    QTest::newRow("TLS") << true << 0;
    QTest::newRow("plain, 10 ms each way") << false << 10;
    QTest::newRow("TLS, 10 ms each way") << true << 10;
}

// Thousands of replies come while the engine flushes the next batch from its read handler; over
// TLS they are decrypted there and Qt says nothing more of them.
void TestBusySocket::bigPipelinedClean() {
    QFETCH(bool, tls);
    QFETCH(int, delayMs);
    constexpr int messages = 20000;
    const QString user = QStringLiteral("big%1%2").arg(tls ? "tls" : "plain").arg(delayMs);
    QVERIFY2(dovecot_.addUser(user, QStringLiteral("secret")), qPrintable(dovecot_.errorString()));
    QVERIFY2(dovecot_.addMessages(user, messages), qPrintable(dovecot_.errorString()));

    quint16 port = tls ? dovecot_.tlsPort() : dovecot_.port();
    LatencyProxy proxy;
    QVERIFY2(proxy.standIn(port, delayMs), qPrintable(proxy.errorString()));
    CleanRig rig(user + u'@' + kPop + u':' + QString::number(port), QStringLiteral("secret"), port, false);
    rig.state.Security = tls ? SecurityMode::Tls : SecurityMode::None;
    rig.state.CAFile = certs_.caFile();
    rig.state.Pipelining = PipeliningMode::Auto;
    rig.state.Rounds = RoundsMode::Off;
    rig.socket.setResolver(TableResolver::loopback({kPop}));
    // The program's own deadlines: a loaded machine's Dovecot may take more than a few seconds to
    // remove 20,000 files before it answers QUIT.

    QVERIFY(rig.clean(120000));
    QCOMPARE(rig.window.boxes, QStringList{Success});
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QVERIFY(o.quitConfirmed);
    QCOMPARE(o.marked, messages);
    QVERIFY(dovecot_.waitForSessionsToEnd(60000));
    QCOMPARE(dovecot_.messageCount(user), 0);
}

std::unique_ptr<CleanRig> TestBusySocket::scriptedRig(ScriptedPop3Server& server, bool tls, bool confirm) {
    CleanState settings;
    useTransport(tls, server, settings, certs_);
    if (!server.listen())
        return nullptr;
    auto rig = std::make_unique<CleanRig>(QStringLiteral("bob@") + kPop, QStringLiteral("secret"), server.port(),
                                          confirm);
    rig->state.Security = settings.Security;
    rig->state.CAFile = settings.CAFile;
    rig->state.Pipelining = PipeliningMode::Off;
    rig->state.Rounds = RoundsMode::Off;
    rig->socket.setResolver(TableResolver::loopback({kPop}));
    rig->socket.setReplyTimeoutLimit(5000);
    return rig;
}

namespace {

// A regular clean of two messages, one DELE at a time: each reply and the command it brings.
const QByteArrayList Replies{"+OK ready", "-ERR", "+OK", "+OK", "+OK 2 20", "+OK", "+OK", "+OK bye"};
const QByteArrayList Commands{"HELO bob", "USER bob", "PASS secret", "STAT", "DELE 1", "DELE 2", "QUIT"};

} // namespace

void TestBusySocket::extraLineAfterEachReply_data() {
    addTransportColumn();
    QTest::addColumn<int>("k"); // the reply that comes with an extra line in the same write
    for (const bool tls : {false, true})
        for (int k = 0; k < Replies.size(); ++k)
            QTest::addRow("%s, after %s", tls ? "TLS" : "plain", Replies[k].constData()) << tls << k;
}

// An extra line that comes with a reply answers no command: the command that reply would bring
// does not go out, nor anything after it.
void TestBusySocket::extraLineAfterEachReply() {
    QFETCH(bool, tls);
    QFETCH(int, k);
    ScriptedPop3Server server;
    for (int i = 0; i < Replies.size(); ++i) {
        if (i > 0)
            server.expectLine(Commands[i - 1]);
        server.send(i == k ? Replies[i] + "\r\n+OK extra" : Replies[i]);
        if (i == k)
            break;
    }
    server.stall();
    const auto rig = scriptedRig(server, tls, false);
    QVERIFY(rig);

    QVERIFY(rig->clean(20000));
    QCOMPARE(rig->window.outcomes.size(), 1);
    if (k == Replies.size() - 1) {
        // After QUIT's reply the server has removed the messages: what follows changes nothing.
        QCOMPARE(rig->window.boxes, QStringList{Success});
        return;
    }
    QCOMPARE(rig->window.boxes, QStringList{Unexpected});
    QCOMPARE(rig->window.outcomes[0].serverReply, QStringLiteral("+OK extra"));
    QVERIFY(server.waitForClientClose());
    QCOMPARE(server.received(), Commands.mid(0, k).join("\r\n") + (k > 0 ? "\r\n" : ""));
}

void TestBusySocket::lineDuringTheConfirmation_data() {
    addTransports();
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

// A line that comes while the user reads the question was sent before any DELE: taken as DELE 1's
// reply it would shift every later reply by one, and the last DELE's would pass for QUIT's.
void TestBusySocket::lineDuringTheConfirmation() {
    QFETCH(bool, tls);
    ScriptedPop3Server server;
    loginUpToStat(server, "+OK", "+OK 2 200");
    server.pause(100).send("+OK stray").pause(100).stall();
    const auto rig = scriptedRig(server, tls, true);
    QVERIFY(rig);
    rig->window.whileBoxOpen = [&](const QString& box) {
        if (box == Confirm)
            keepBoxOpen([&] { return server.scriptEnded(); }, 5000);
    };

    QVERIFY(rig->clean(20000));
    QCOMPARE(rig->window.boxes, QStringList({Confirm, Unexpected}));
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, CleanEnd::UnexpectedReply);
    QCOMPARE(rig->window.outcomes[0].serverReply, QStringLiteral("+OK stray"));
    QVERIFY(server.waitForClientClose());
    const QByteArray sent = server.received();
    QVERIFY2(!sent.contains("DELE") && !sent.contains("QUIT"), sent.constData());
}

void TestBusySocket::floodDuringEachBox_data() {
    addTransports();
    QTest::addColumn<QByteArray>("passReply");
    QTest::addColumn<QString>("box"); // the box during which the server floods
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<CleanEnd>("end");
    const QString invalid = QStringLiteral("error Invalid password\n-ERR [AUTH] no");
    for (const bool tls : {false, true}) {
        const char* transport = tls ? "TLS" : "plain";
        QTest::addRow("confirmation, %s", transport)
            << tls << QByteArray("+OK") << Confirm << QStringList{Confirm, Unexpected} << CleanEnd::UnexpectedReply;
        QTest::addRow("invalid password, %s", transport)
            << tls << QByteArray("-ERR [AUTH] no") << invalid << QStringList{invalid} << CleanEnd::PasswordRefused;
    }
}

// 256 MiB while a box is open: the socket holds a bounded buffer and the server waits on the full
// TCP window, so the process grows by a small part of it.
void TestBusySocket::floodDuringEachBox() {
    QFETCH(bool, tls);
    QFETCH(QByteArray, passReply);
    QFETCH(QString, box);
    QFETCH(QStringList, boxes);
    QFETCH(CleanEnd, end);
    constexpr qint64 floodBytes = 256LL * 1024 * 1024;

    ScriptedPop3Server server;
    loginUpToStat(server, passReply, "+OK 2 200");
    server.flood(floodBytes).stall();
    const auto rig = scriptedRig(server, tls, true);
    QVERIFY(rig);
    const qint64 before = residentBytes();
    qint64 grown = 0;
    rig->window.whileBoxOpen = [&](const QString& shown) {
        if (shown != box)
            return;
        // Until the server has written all of it, or has been held back for a while.
        qint64 last = -1;
        for (int quiet = 0; quiet < 5 && server.flooded() < floodBytes;) {
            QTest::qWait(100);
            quiet = server.flooded() == last ? quiet + 1 : 0;
            last = server.flooded();
        }
        grown = residentBytes() - before;
    };

    QVERIFY(rig->clean(60000));
    QCOMPARE(rig->window.boxes, boxes);
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, end);
    QVERIFY2(!server.received().contains("DELE"), server.received().constData());
    if (before < 0)
        QSKIP("this system does not say how much memory a process holds");
    QVERIFY2(server.flooded() < floodBytes, "the server was never held back");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine (256 MiB by default): the process's size
    // says nothing here. That the server was held back is what this build checks.
    (void)grown;
#else
    // The socket's buffer, what a TLS layer decrypts past it and the server's own side.
    QVERIFY2(grown < floodBytes / 8, qPrintable(QStringLiteral("grew by %1 bytes; the server wrote %2")
                                                    .arg(grown)
                                                    .arg(server.flooded())));
#endif
}

QTEST_GUILESS_MAIN(TestBusySocket)
#include "tst_busy_socket.moc"
