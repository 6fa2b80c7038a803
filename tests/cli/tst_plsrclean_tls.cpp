// The real binary against a real Dovecot with TLS (a POP3S listener and STLS on the plain one,
// certificates of the tests' own authority): a mailbox is emptied over TLS, whatever the way TLS
// starts, and a certificate that does not check out ends the run before the login, with status 4.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace plsr::test;

class TestPlsrCleanTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void bigPipelinedClean_data();
    void bigPipelinedClean();
    void passwordRefusedOverTls();
    void cleanupTestCase();

private:
    QTemporaryDir home_;
    TestCertificates certs_;
    DovecotServer server_;
};

void TestPlsrCleanTls::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_, TestCertificates::Pop); // the command connects to 127.0.0.1, without SNI
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestPlsrCleanTls::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanTls::runs_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("options"); // %ca the test CA, %tls the POP3S port, %plain the other
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("left");
    // The login is an address, the port is in the account: as a provider is reached.
    QTest::newRow("implicit TLS") << "ann@example.com" << QStringList{"--security", "tls", "--ca-file", "%ca"}
                                  << "ann@example.com@127.0.0.1:%tls" << 0
                                  << "All message(s) have been deleted." << 0;
    QTest::newRow("STLS asked") << "stls" << QStringList{"--security", "starttls", "--ca-file",
                                                         "%ca",        "--port",   "%plain"}
                                << "stls@127.0.0.1" << 0 << "All message(s) have been deleted." << 0;
    QTest::newRow("STLS found by auto")
        << "auto" << QStringList{"--security", "auto", "--ca-file", "%ca"} << "auto@127.0.0.1:%plain" << 0
        << "All message(s) have been deleted." << 0;
    QTest::newRow("no CA: untrusted") << "kept" << QStringList{"--security", "tls"} << "kept@127.0.0.1:%tls"
                                      << 4 << "The server's certificate is not trusted !!" << 3;
}

void TestPlsrCleanTls::runs() {
    QFETCH(QString, user);
    QFETCH(QStringList, options);
    QFETCH(QString, account);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(int, left);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, 3), qPrintable(server_.errorString()));
    const QString passwordFile = writeFile(home_, QStringLiteral("pw"), "secret\n");
    QStringList arguments{"--yes", "--json", "--password-file", passwordFile};
    for (QString word : options + QStringList{account})
        arguments << word.replace(QLatin1String("%ca"), certs_.caFile())
                         .replace(QLatin1String("%tls"), QString::number(server_.tlsPort()))
                         .replace(QLatin1String("%plain"), QString::number(server_.port()));
    PlsrCleanRun run(arguments, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe() + server_.logTail()));
    QVERIFY2(run.err.contains(says.toUtf8()), qPrintable(run.describe()));
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("secured").toBool(), status == 0);
    QCOMPARE(o.value("exitStatus").toInt(), status);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), left);
}

void TestPlsrCleanTls::bigPipelinedClean_data() {
    QTest::addColumn<int>("delayMs"); // each way, through the latency proxy; 0: straight to Dovecot
    QTest::newRow("direct") << 0;
    QTest::newRow("10 ms each way") << 10;
}

// Pipelined over TLS, thousands of replies are decrypted while a batch is being flushed: the
// run must take every one of them and end with the mailbox empty.
void TestPlsrCleanTls::bigPipelinedClean() {
    QFETCH(int, delayMs);
    constexpr int messages = 20000;
    const QString user = QStringLiteral("big%1").arg(delayMs);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, messages), qPrintable(server_.errorString()));
    quint16 port = server_.tlsPort();
    LatencyProxy proxy;
    if (delayMs > 0) {
        QVERIFY2(proxy.start(port, delayMs), qPrintable(proxy.errorString()));
        port = proxy.port();
    }
    const QString passwordFile = writeFile(home_, QStringLiteral("pw"), "secret\n");
    PlsrCleanRun run({"--yes", "--json", "--password-file", passwordFile, "--security", "tls", "--ca-file",
                      certs_.caFile(), user + QStringLiteral("@127.0.0.1:") + QString::number(port)},
                     home_.path());
    QVERIFY(run.finish(120000));
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY2(run.err.contains("All message(s) have been deleted."), qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd(60000));
    QCOMPARE(server_.messageCount(user), 0);
}

void TestPlsrCleanTls::passwordRefusedOverTls() {
    // The refusal closes the connection at once; --json must still say that TLS was up.
    QVERIFY2(server_.addUser(QStringLiteral("refused"), QStringLiteral("secret")),
             qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(QStringLiteral("refused"), 2), qPrintable(server_.errorString()));
    const QString passwordFile = writeFile(home_, QStringLiteral("wrong-pw"), "not the password\n");
    PlsrCleanRun run({"--yes", "--json", "--password-file", passwordFile, "--security", "tls", "--ca-file",
                      certs_.caFile(), QStringLiteral("refused@127.0.0.1:%1").arg(server_.tlsPort())},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 3, qPrintable(run.describe() + server_.logTail()));
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), QStringLiteral("password-refused"));
    QCOMPARE(o.value("secured").toBool(), true);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("refused")), 2);
}

QTEST_GUILESS_MAIN(TestPlsrCleanTls)
#include "tst_plsrclean_tls.moc"
