// The real binary against a real Dovecot: a mailbox is emptied only when the command is told to,
// and every other run leaves it whole, each with its own exit status, in plain text and over
// implicit TLS. With TLS (a POP3S listener and STLS on the plain one, certificates of the tests'
// own authority) a mailbox is emptied whatever the way TLS starts, and a certificate that does
// not check out ends the run before the login, with status 4.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace plsr::test;

class TestPlsrCleanDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void tlsRuns_data();
    void tlsRuns();
    void bigPipelinedClean_data();
    void bigPipelinedClean();
    void passwordRefusedOverTls();
    void cleanupTestCase();

private:
    QTemporaryDir home_;
    TestCertificates certs_;
    DovecotServer server_;
};

void TestPlsrCleanDovecot::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_, TestCertificates::Pop); // the command connects to 127.0.0.1, without SNI
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestPlsrCleanDovecot::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanDovecot::runs_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("typed"); // the password given to the command
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("left");
    const QString size = QString::number(4 * DovecotServer::messageSize());
    for (const bool tls : {false, true}) {
        // Each transport empties mailboxes of its own.
        const QString suffix = tls ? QStringLiteral("tls") : QString();
        const auto row = [tls](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", tls ? "TLS" : "plain", name);
        };
        row("emptied") << tls << "alice" + suffix << "secret" << QStringList{"--yes"} << 0
                       << "All message(s) have been deleted." << 0;
        row("downloaded, in batches of 3")
            << tls << "frank" + suffix << "secret" << QStringList{"--yes", "--download", "--batch", "3"} << 0
            << "All message(s) have been deleted." << 0;
        row("count leaves it whole") << tls << "carol" + suffix << "secret" << QStringList{"--count"} << 0
                                     << "4 message(s) detected, total " + size + " byte(s)" << 4;
        row("wrong password") << tls << "dave" + suffix << "not it" << QStringList{"--yes"} << 3
                              << "-ERR [AUTH] Authentication failed." << 4; // under "Invalid password"
        row("no terminal, no --yes") << tls << "erin" + suffix << "secret" << QStringList{} << 6
                                     << "Not confirmed" << 4;
    }
}

void TestPlsrCleanDovecot::runs() {
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, typed);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(int, left);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, 4), qPrintable(server_.errorString()));
    const QString passwordFile = writeFile(home_, user + QStringLiteral(".pw"), typed.toUtf8() + "\n");
    // The certificate names 127.0.0.1, not localhost.
    const QStringList transport =
        tls ? QStringList{"--security",    "tls",    "--ca-file",
                          certs_.caFile(), "--port", QString::number(server_.tlsPort())}
            : QStringList{"--security", "none", "--port", QString::number(server_.port())};
    const QString host = tls ? QStringLiteral("@127.0.0.1") : QStringLiteral("@localhost");
    PlsrCleanRun run(transport + QStringList{"--password-file", passwordFile} + options +
                         QStringList{user + host},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe() + server_.logTail()));
    const QString where = status == 0 ? QString::fromUtf8(run.out) : withoutErrorPrefix(run.err);
    QVERIFY2(where.trimmed().split(u'\n').last().startsWith(says), qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), left);
    if (options.contains(QStringLiteral("--download"))) {
        // Dovecot says at logout what each session fetched and deleted: 3 of the 4, then the last.
        for (const char* counts : {"retr=3/\\d+, del=3/4", "retr=1/\\d+, del=1/1"}) {
            const QRegularExpression logout(QStringLiteral("pop3\\(%1\\).*").arg(user) + QLatin1String(counts));
            QVERIFY2(QTest::qWaitFor([&] { return logout.match(server_.logTail(200)).hasMatch(); }, 5000),
                     qPrintable(server_.logTail(200).split(u'\n').filter(user).join(u'\n')));
        }
    }
}

void TestPlsrCleanDovecot::tlsRuns_data() {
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
    QTest::newRow("no CA: untrusted")
        << "kept" << QStringList{"--security", "tls"} << "kept@127.0.0.1:%tls" << 4
        << "The server's certificate is not trusted !!\n"
           "--ca-file names further authorities to trust, such as a company's own."
        << 3;
}

void TestPlsrCleanDovecot::tlsRuns() {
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
    for (const QString& line : says.split(u'\n')) // each line of says, the reason between them
        QVERIFY2(run.err.contains(line.toUtf8()), qPrintable(run.describe()));
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("secured").toBool(), status == 0);
    QCOMPARE(o.value("exitStatus").toInt(), status);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), left);
}

void TestPlsrCleanDovecot::bigPipelinedClean_data() {
    addDelayRows();
}

// Pipelined over TLS, thousands of replies are decrypted while a batch is being flushed: the
// run must take every one of them and end with the mailbox empty.
void TestPlsrCleanDovecot::bigPipelinedClean() {
    QFETCH(int, delayMs);
    constexpr int messages = 20000;
    const QString user = QStringLiteral("big%1").arg(delayMs);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, messages), qPrintable(server_.errorString()));
    quint16 port = server_.tlsPort();
    LatencyProxy proxy;
    QVERIFY2(proxy.standIn(port, delayMs), qPrintable(proxy.errorString()));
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

void TestPlsrCleanDovecot::passwordRefusedOverTls() {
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

QTEST_GUILESS_MAIN(TestPlsrCleanDovecot)
#include "tst_plsrclean_dovecot.moc"
