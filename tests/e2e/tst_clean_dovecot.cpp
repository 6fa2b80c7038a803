// Whole cleans against a real Dovecot, through the real socket component: the mailbox is empty
// only when the user said so and the server accepted QUIT, and untouched on every other way out;
// the ways out that do not depend on the transport are played in plain text and over implicit
// TLS. With TLS (a POP3S listener and STLS on the plain one, certificates of the tests' own
// authority) a mailbox is emptied over TLS only; every failure to secure the connection ends the
// clean with its own box before the login, so that the server never sees a password (its log
// says "no auth attempts") and the mailbox stays whole.

#include "clean/Deletions.h"
#include "e2e/CleanRig.h"
#include "e2e/Transport.h"
#include "support/DovecotServer.h"
#include "support/DroppingProxy.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

// The names the tests type; all of them are 127.0.0.1.
const QString kPop = QString::fromLatin1(TestCertificates::kPopHost);
const QString kMail = QStringLiteral("mail.test"); // the server shows it the certificate for other.test

constexpr int kReplyTimeoutMs = 1500;

} // namespace

class TestCleanDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanThreeMessages();
    void cleanTwoThousandMessages();
    void cleanTenThousandPipelined();
    void wrongPasswordDeletesNothing_data();
    void wrongPasswordDeletesNothing();
    void declinedDeletesNothing_data();
    void declinedDeletesNothing();
    void emptyMailbox_data();
    void emptyMailbox();
    void droppedBeforeQuitKeepsEveryMessage();
    void emptiedOverTls_data();
    void emptiedOverTls();
    void refusedSecureStart_data();
    void refusedSecureStart();
    void cleanupTestCase();

private:
    // The messages left for user, once Dovecot has finished with the session.
    int messagesLeftEventually(const QString& user, int expected);
    int messagesLeftEventually(DovecotServer& server, const QString& user, int expected);
    // A clean of user at the server of the transport: plain text to 127.0.0.1 with the
    // settings' defaults, or implicit TLS to pop.test with the tests' authority.
    std::unique_ptr<CleanRig> transportRig(bool tls, const QString& user, const QString& password,
                                           bool confirm = true);
    std::unique_ptr<CleanRig> rig(const QString& account, SecurityMode mode, bool withCa);
    DovecotServer& serverOf(bool tls) { return tls ? tls_ : server_; }

    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer server_; // no TLS at all, no STLS
    DovecotServer tls_;    // POP3S and STLS
};

void TestCleanDovecot::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    tls_.enableTls(certs_);
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(tls_.start(), qPrintable(tls_.errorString()));
    for (const char* user :
         {"three", "many", "tenthousand", "wrongpw", "declines", "empty", "dropped", "kept"})
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
    QVERIFY(server_.addMessages(QStringLiteral("three"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("many"), 2000));
    QVERIFY(server_.addMessages(QStringLiteral("tenthousand"), 10000));
    QVERIFY(server_.addMessages(QStringLiteral("wrongpw"), 2));
    QVERIFY(server_.addMessages(QStringLiteral("declines"), 2));
    QVERIFY(server_.addMessages(QStringLiteral("dropped"), 3));
    QVERIFY(server_.addMessages(QStringLiteral("kept"), 3));
    for (const char* user :
         {"bob@example.com", "stlsauto", "stlsasked", "kept", "wrongpw", "declines", "empty"})
        QVERIFY2(tls_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(tls_.errorString()));
    for (const char* user : {"bob@example.com", "stlsauto", "stlsasked", "kept"})
        QVERIFY(tls_.addMessages(QString::fromLatin1(user), 3));
    QVERIFY(tls_.addMessages(QStringLiteral("wrongpw"), 2));
    QVERIFY(tls_.addMessages(QStringLiteral("declines"), 2));
}

void TestCleanDovecot::cleanupTestCase() {
    server_.stop();
    tls_.stop();
}

int TestCleanDovecot::messagesLeftEventually(const QString& user, int expected) {
    return messagesLeftEventually(server_, user, expected);
}

int TestCleanDovecot::messagesLeftEventually(DovecotServer& server, const QString& user, int expected) {
    (void)QTest::qWaitFor([&] { return server.messageCount(user) == expected; }, 5000);
    return server.messageCount(user);
}

std::unique_ptr<CleanRig> TestCleanDovecot::transportRig(bool tls, const QString& user,
                                                         const QString& password, bool confirm) {
    if (!tls)
        return std::make_unique<CleanRig>(user + QStringLiteral("@127.0.0.1"), password, server_.port(),
                                          confirm);
    auto r = std::make_unique<CleanRig>(user + u'@' + kPop, password, tls_.tlsPort(), confirm);
    r->state.Security = SecurityMode::Tls;
    r->state.CAFile = certs_.caFile();
    r->socket.setResolver(TableResolver::loopback({kPop}));
    r->socket.setReplyTimeoutLimit(kReplyTimeoutMs);
    return r;
}

std::unique_ptr<CleanRig> TestCleanDovecot::rig(const QString& account, SecurityMode mode, bool withCa) {
    auto r = std::make_unique<CleanRig>(account, QStringLiteral("secret"), 110, false);
    r->state.Security = mode;
    if (withCa)
        r->state.CAFile = certs_.caFile();
    r->socket.setResolver(TableResolver::loopback({kPop, kMail}));
    r->socket.setReplyTimeoutLimit(kReplyTimeoutMs);
    return r;
}

void TestCleanDovecot::cleanThreeMessages() {
    // "localhost" is answered by /etc/hosts, so the name is looked up for real without DNS.
    CleanRig rig(QStringLiteral("three@localhost"), QStringLiteral("secret"), server_.port());
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    // The final box claims the messages are gone: by then they must be.
    int leftAtFinalBox = -1;
    rig.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(QLatin1String("information")))
            leftAtFinalBox = server_.messageCount(QStringLiteral("three"));
    };
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList({"confirm Are you sure to empty 'three' mailbox ?",
                                            "information All message(s) have been deleted."}));
    const QStringList status = rig.window.statusTexts();
    const QString size = QString::number(3 * DovecotServer::messageSize());
    QCOMPARE(status.mid(0, 4), QStringList({"Finding localhost", "Finding localhost",
                                            "Connecting to localhost", "Connected to 127.0.0.1"}));
    QVERIFY2(status.at(4).startsWith(QLatin1String("+OK")), qPrintable(status.at(4)));
    // "auto" asks for STLS first; this server offers none, so the dialogue goes on in plain text.
    // After the login it lists PIPELINING: the three DELE go out at once.
    QCOMPARE(status.mid(5), QStringList({"CAPA", "HELO three", "-ERR Unknown command.", "USER three", "+OK",
                                         "PASS *****", "+OK Logged in.", "CAPA", "+OK", "STAT",
                                         "3 message(s) detected, total " + size + " byte(s)",
                                         "Deleting message 3", "Message 1 deleted", "Message 2 deleted",
                                         "Message 3 deleted", "Waiting for the server to remove the messages",
                                         "+OK Logging out, messages deleted."}));
    QCOMPARE(rig.window.status, QString());
    QCOMPARE(leftAtFinalBox, 0);
    QVERIFY(rig.window.outcomes.at(0).quitConfirmed);
}

void TestCleanDovecot::cleanTwoThousandMessages() {
    CleanRig rig(QStringLiteral("many@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(rig.state.MsgCount, 2000);
    QCOMPARE(rig.state.MsgNo, 2000);
    QCOMPARE(messagesLeftEventually(QStringLiteral("many"), 0), 0);
}

void TestCleanDovecot::cleanTenThousandPipelined() {
    // Dovecot lists PIPELINING after the login: every DELE goes out in the first write.
    CleanRig rig(QStringLiteral("tenthousand@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Rounds = RoundsMode::Off; // the session on its own; the check has tests of its own
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(rig.window.statusTexts().filter(QStringLiteral("Deleting message")),
             QStringList{QStringLiteral("Deleting message 10000")});
    QCOMPARE(rig.state.MsgNo, 10000);
    QCOMPARE(rig.window.outcomes.at(0).marked, 10000);
    QCOMPARE(server_.messageCount(QStringLiteral("tenthousand")), 0); // QUIT's "+OK" came after the removal
}

void TestCleanDovecot::wrongPasswordDeletesNothing_data() {
    addTransportRows();
}

void TestCleanDovecot::wrongPasswordDeletesNothing() {
    QFETCH(bool, tls);
    const auto r = transportRig(tls, QStringLiteral("wrongpw"), QStringLiteral("not the password"));
    CleanRig& rig = *r;
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"error Invalid password\n-ERR [AUTH] Authentication failed."});
    QVERIFY(rig.window.log.contains(QStringLiteral("focus password")));
    QVERIFY(!rig.connection.connected());
    QCOMPARE(messagesLeftEventually(serverOf(tls), QStringLiteral("wrongpw"), 2), 2);
}

void TestCleanDovecot::declinedDeletesNothing_data() {
    addTransportRows();
}

void TestCleanDovecot::declinedDeletesNothing() {
    QFETCH(bool, tls);
    const auto r = transportRig(tls, QStringLiteral("declines"), QStringLiteral("secret"));
    CleanRig& rig = *r;
    rig.window.confirmAnswers.enqueue(false);
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"confirm Are you sure to empty 'declines' mailbox ?"});
    QCOMPARE(rig.window.status, "2 message(s) detected, total " +
                                    QString::number(2 * DovecotServer::messageSize()) + " byte(s)");
    QVERIFY(!rig.connection.connected());
    QCOMPARE(messagesLeftEventually(serverOf(tls), QStringLiteral("declines"), 2), 2);
}

void TestCleanDovecot::emptyMailbox_data() {
    addTransportRows();
}

void TestCleanDovecot::emptyMailbox() {
    QFETCH(bool, tls);
    const auto r = transportRig(tls, QStringLiteral("empty"), QStringLiteral("secret"));
    CleanRig& rig = *r;
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.boxes, QStringList{"information Mailbox already empty !!"});
    QCOMPARE(rig.window.status, QStringLiteral("0 message(s) detected, total 0 byte(s)"));
}

void TestCleanDovecot::droppedBeforeQuitKeepsEveryMessage() {
    // The link drops after the last DELE reply: QUIT never reaches the server, which removes
    // nothing, and the user must not be told otherwise.
    DroppingProxy proxy(server_.port(), {DroppingProxy::Point::BeforeCommand, "QUIT"});
    QVERIFY(proxy.listen());
    CleanRig rig(QStringLiteral("dropped@127.0.0.1"), QStringLiteral("secret"), proxy.port(), false);
    QVERIFY(rig.clean());
    QVERIFY(proxy.reached());
    QCOMPARE(rig.state.MsgNo, 3);
    QCOMPARE(rig.window.boxes, QStringList{"error Deletion not confirmed by server !!"});
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::DeletionNotConfirmed);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("dropped")), 3);
}

void TestCleanDovecot::emptiedOverTls_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<bool>("implicit");
    QTest::addColumn<QStringList>("afterConnected");
    const QString securing = QStringLiteral("Securing connection to ") + kPop;
    // A provider's account: the login is an address, the port is typed after the server.
    QTest::newRow("implicit TLS, address login") << "bob@example.com" << SecurityMode::Tls << true
                                                 << QStringList{securing, "+OK", "HELO bob@example.com"};
    QTest::newRow("auto: STLS") << "stlsauto" << SecurityMode::Auto << false
                                << QStringList{"+OK", "CAPA", "STLS", securing, "HELO stlsauto"};
    QTest::newRow("starttls") << "stlsasked" << SecurityMode::StartTls << false
                              << QStringList{"+OK", "CAPA", "STLS", securing, "HELO stlsasked"};
}

void TestCleanDovecot::emptiedOverTls() {
    QFETCH(QString, user);
    QFETCH(SecurityMode, mode);
    QFETCH(bool, implicit);
    QFETCH(QStringList, afterConnected);

    // The certificate is found only through SNI: without it Dovecot shows the one for other.test.
    const quint16 port = implicit ? tls_.tlsPort() : tls_.port();
    const auto r = rig(user + u'@' + kPop + u':' + QString::number(port), mode, true);
    QVERIFY(r->clean());
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::Deleted);
    QVERIFY(r->window.outcomes[0].quitConfirmed);
    QStringList status = r->window.statusTexts();
    for (QString& text : status) // the greeting names the build of Dovecot
        if (text.startsWith(QLatin1String("+OK Dovecot")))
            text = QStringLiteral("+OK");
    const qsizetype connected = status.indexOf(QStringLiteral("Connected to 127.0.0.1"));
    QVERIFY2(connected >= 0, qPrintable(status.join(" | ")));
    QCOMPARE(status.mid(connected + 1, afterConnected.size()), afterConnected);
    QVERIFY(status.contains(QStringLiteral("PASS *****")));
    QCOMPARE(messagesLeftEventually(tls_, user, 0), 0);
}

void TestCleanDovecot::refusedSecureStart_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("listener"); // 0 plain with STLS, 1 POP3S, 2 the server without TLS
    QTest::addColumn<SecurityMode>("mode");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<QString>("box"); // the start of the box text; empty: no box
    const QString untrusted = QStringLiteral("error The server's certificate is not trusted !!\n");
    QTest::newRow("starttls, no STLS listed") << kPop << 2 << SecurityMode::StartTls << true
                                              << "error The server does not offer a secure connection !!";
    QTest::newRow("untrusted: no CAFile") << kPop << 1 << SecurityMode::Tls << false << untrusted;
    QTest::newRow("untrusted: no CAFile, STLS") << kPop << 0 << SecurityMode::Auto << false << untrusted;
    QTest::newRow("certificate for another name") << kMail << 1 << SecurityMode::Tls << true << untrusted;
    QTest::newRow("tls on the plain port")
        << kPop << 0 << SecurityMode::Tls << true << "error Secure connection failed !!";
    // The client waits for a greeting that a POP3S server sends only after a handshake: the
    // reply deadline ends it, as any silent server.
    QTest::newRow("none on the TLS port")
        << kPop << 1 << SecurityMode::None << true << "error The server did not answer in time !!";
}

void TestCleanDovecot::refusedSecureStart() {
    QFETCH(QString, host);
    QFETCH(int, listener);
    QFETCH(SecurityMode, mode);
    QFETCH(bool, withCa);
    QFETCH(QString, box);

    DovecotServer& server = listener == 2 ? server_ : tls_;
    const quint16 port = listener == 1 ? tls_.tlsPort() : server.port();
    const auto r = rig(QStringLiteral("kept@") + host + u':' + QString::number(port), mode, withCa);
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    const CleanEnd end = r->window.outcomes[0].end;
    if (box.isEmpty()) {
        QVERIFY(r->window.boxes.isEmpty());
        QCOMPARE(end, CleanEnd::SocketFailure);
    } else {
        QCOMPARE(end, box.contains(QLatin1String("not trusted"))  ? CleanEnd::CertificateUntrusted
                      : box.contains(QLatin1String("not offer"))  ? CleanEnd::SecureConnectionNotOffered
                      : box.contains(QLatin1String("not answer")) ? CleanEnd::SocketFailure
                                                                  : CleanEnd::SecureConnectionFailed);
        QCOMPARE(r->window.boxes.size(), 1);
        QVERIFY2(r->window.boxes.first().startsWith(box), qPrintable(r->window.boxes.first()));
        if (box.contains(QLatin1String("not trusted")))
            QVERIFY2(r->window.boxes.first().size() > box.size(), "the library's reason on the second line");
    }
    QCOMPARE(r->window.status, QString());
    QCOMPARE(r->state.Step, qint32(AwaitGreeting));
    QVERIFY(!r->connection.connected());
    for (const QString& text : r->window.statusTexts())
        QVERIFY2(!text.startsWith(QLatin1String("USER")) && !text.startsWith(QLatin1String("PASS")),
                 qPrintable(text));

    QVERIFY(server.waitForSessionsToEnd());
    QCOMPARE(server.messageCount(QStringLiteral("kept")), 3);
    // Dovecot names the user of every login it was asked for, refused or not.
    const QString log = server.logTail(400);
    QVERIFY2(log.contains(QLatin1String("no auth attempts")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("user=<kept>")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestCleanDovecot)
#include "tst_clean_dovecot.moc"
