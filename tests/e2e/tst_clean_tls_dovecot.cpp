// Whole cleans against a real Dovecot with TLS: a POP3S listener and STLS on the plain one, with
// certificates of the tests' own authority. A mailbox is emptied over TLS only; every failure to
// secure the connection ends the clean with its own box before the login, so that the server
// never sees a password (its log says "no auth attempts") and the mailbox stays whole.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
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

class TestCleanTlsDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptied_data();
    void emptied();
    void refused_data();
    void refused();

private:
    std::unique_ptr<CleanRig> rig(const QString& account, SecurityMode mode, bool withCa);
    int messagesLeftEventually(DovecotServer& server, const QString& user, int expected);

    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer tls_;   // POP3S and STLS
    DovecotServer plain_; // no TLS at all, no STLS
};

void TestCleanTlsDovecot::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    tls_.enableTls(certs_);
    QVERIFY2(tls_.start(), qPrintable(tls_.errorString()));
    QVERIFY2(plain_.start(), qPrintable(plain_.errorString()));
    for (const char* user : {"bob@example.com", "stlsauto", "stlsasked", "kept"})
        QVERIFY2(tls_.addUser(QString::fromLatin1(user), QStringLiteral("secret")), qPrintable(tls_.errorString()));
    QVERIFY(plain_.addUser(QStringLiteral("kept"), QStringLiteral("secret")));
    for (const char* user : {"bob@example.com", "stlsauto", "stlsasked", "kept"})
        QVERIFY(tls_.addMessages(QString::fromLatin1(user), 3));
    QVERIFY(plain_.addMessages(QStringLiteral("kept"), 3));
}

void TestCleanTlsDovecot::cleanupTestCase() {
    tls_.stop();
    plain_.stop();
}

std::unique_ptr<CleanRig> TestCleanTlsDovecot::rig(const QString& account, SecurityMode mode, bool withCa) {
    auto r = std::make_unique<CleanRig>(account, QStringLiteral("secret"), 110, false);
    r->state.Security = mode;
    if (withCa)
        r->state.CAFile = certs_.caFile();
    r->socket.setResolver(TableResolver::loopback({kPop, kMail}));
    r->socket.setReplyTimeoutLimit(kReplyTimeoutMs);
    return r;
}

int TestCleanTlsDovecot::messagesLeftEventually(DovecotServer& server, const QString& user, int expected) {
    (void)QTest::qWaitFor([&] { return server.messageCount(user) == expected; }, 5000);
    return server.messageCount(user);
}

void TestCleanTlsDovecot::emptied_data() {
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

void TestCleanTlsDovecot::emptied() {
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

void TestCleanTlsDovecot::refused_data() {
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
    QTest::newRow("tls on the plain port") << kPop << 0 << SecurityMode::Tls << true
                                           << "error Secure connection failed !!";
    // The client waits for a greeting that a POP3S server sends only after a handshake: the
    // reply deadline ends it, as any silent server.
    QTest::newRow("none on the TLS port")
        << kPop << 1 << SecurityMode::None << true << "error The server did not answer in time !!";
}

void TestCleanTlsDovecot::refused() {
    QFETCH(QString, host);
    QFETCH(int, listener);
    QFETCH(SecurityMode, mode);
    QFETCH(bool, withCa);
    QFETCH(QString, box);

    DovecotServer& server = listener == 2 ? plain_ : tls_;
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
        QVERIFY2(!text.startsWith(QLatin1String("USER")) && !text.startsWith(QLatin1String("PASS")), qPrintable(text));

    QVERIFY(server.waitForSessionsToEnd());
    QCOMPARE(server.messageCount(QStringLiteral("kept")), 3);
    // Dovecot names the user of every login it was asked for, refused or not.
    const QString log = server.logTail(400);
    QVERIFY2(log.contains(QLatin1String("no auth attempts")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("user=<kept>")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestCleanTlsDovecot)
#include "tst_clean_tls_dovecot.moc"
