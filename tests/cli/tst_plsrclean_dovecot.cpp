// The real binary against a real Dovecot: a mailbox is emptied only when the command is told to,
// and every other run leaves it whole, each with its own exit status.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"

#include <QRegularExpression>
#include <QTest>

using namespace plsr::test;

class TestPlsrCleanDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void cleanupTestCase();

private:
    DovecotServer server_;
    QTemporaryDir home_;
};

void TestPlsrCleanDovecot::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestPlsrCleanDovecot::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanDovecot::runs_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("typed"); // the password given to the command
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("left");
    const QString size = QString::number(4 * DovecotServer::messageSize());
    QTest::newRow("emptied") << "alice"
                             << "secret" << QStringList{"--yes"} << 0 << "All message(s) have been deleted."
                             << 0;
    QTest::newRow("downloaded, in batches of 3") << "frank"
                                                 << "secret" << QStringList{"--yes", "--download", "--batch", "3"}
                                                 << 0 << "All message(s) have been deleted." << 0;
    QTest::newRow("count leaves it whole") << "carol"
                                           << "secret" << QStringList{"--count"} << 0
                                           << "4 message(s) detected, total " + size + " byte(s)" << 4;
    QTest::newRow("wrong password") << "dave"
                                    << "not it" << QStringList{"--yes"} << 3 << "Invalid password" << 4;
    QTest::newRow("no terminal, no --yes") << "erin"
                                           << "secret" << QStringList{} << 6 << "Not confirmed" << 4;
}

void TestPlsrCleanDovecot::runs() {
    QFETCH(QString, user);
    QFETCH(QString, typed);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(int, left);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, 4), qPrintable(server_.errorString()));
    const QString passwordFile = writeFile(home_, user + QStringLiteral(".pw"), typed.toUtf8() + "\n");
    PlsrCleanRun run(QStringList{"--security", "none", "--port", QString::number(server_.port()),
                                 "--password-file", passwordFile} +
                         options + QStringList{user + QStringLiteral("@localhost")},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe() + server_.logTail()));
    const QByteArray& where = status == 0 ? run.out : run.err;
    QVERIFY2(QString::fromUtf8(where).trimmed().split(u'\n').last().startsWith(says),
             qPrintable(run.describe()));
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

QTEST_GUILESS_MAIN(TestPlsrCleanDovecot)
#include "tst_plsrclean_dovecot.moc"
