// Named accounts run together by the real binary: three on a real Dovecot (one emptied by its
// rules, one with a wrong password, one whose mailbox another session holds) and a fourth on a
// scripted server that asks for a login delay, with --all --jobs 2. Each mailbox ends as its
// rules say and nothing else is touched; there is one JSON line an account and the summary, and
// the exit status is the first failure in the file's order.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"
#include "platform/keyring/SecretStoreChoice.h"
#include "support/DovecotServer.h"
#include "support/PrivateKeyring.h"
#include "support/ProcessTable.h"
#include "support/ScriptedPop3Server.h"
#include "support/SecretStoreWait.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>
#include <QTest>
#include <csignal>

using namespace plsr::test;

namespace {

// A message dated ageDays ago (and an hour, off the edge of a day), its subject saying which.
QByteArray datedMessage(int ageDays, const QDateTime& now) {
    return "From: shop@example.com\nTo: box@localhost\nSubject: age " + QByteArray::number(ageDays) +
           "\nDate: " +
           QLocale::c()
               .toString(now.addSecs(-qint64(ageDays) * 86400 - 3600).toUTC(),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss '+0000'"))
               .toLatin1() +
           "\n\nbody\n";
}

const QList<int> kAges{40, 20, 10, 1};

// The subjects still on the server.
QStringList subjectsLeft(const DovecotServer& server, const QString& user) {
    QStringList left;
    for (const char* sub : {"cur", "new"}) {
        const QDir dir(server.maildirPath(user) + u'/' + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray& line : file.readAll().split('\n'))
                    if (line.startsWith("Subject: "))
                        left << QString::fromLatin1(line.mid(9));
        }
    }
    left.sort();
    return left;
}

// A session that holds a mailbox: logged in, and kept so until it is closed.
bool holdMailbox(QTcpSocket& socket, quint16 port, const QByteArray& user) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    const auto reply = [&socket] {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(5000))
                return QByteArray();
        return socket.readLine();
    };
    if (!socket.waitForConnected(5000) || !reply().startsWith("+OK"))
        return false;
    socket.write("USER " + user + "\r\n");
    if (!reply().startsWith("+OK"))
        return false;
    socket.write("PASS secret\r\n");
    return reply().startsWith("+OK");
}

} // namespace

class TestPlsrCleanAccounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void allTogether();
    void aSignalEndsEveryAccount();
    void unattended_data();
    void unattended();
    void cleanupTestCase();

private:
    QTemporaryDir home_;
    PrivateKeyring keyring_;
    DovecotServer server_;
    QDateTime now_ = QDateTime::currentDateTimeUtc();
};

void TestPlsrCleanAccounts::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(keyring_.start(), qPrintable(keyring_.errorString()));
    keyring_.useInThisProcess();
    server_.lockSessions();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"alice", "dave", "erin"}) {
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
        for (const int age : kAges)
            QVERIFY2(server_.addMessage(QString::fromLatin1(user), datedMessage(age, now_)),
                     qPrintable(server_.errorString()));
    }
}

void TestPlsrCleanAccounts::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanAccounts::allTogether() {
    ScriptedPop3Server delayed;
    // Told to wait before the next login: try later, and nothing may have been sent past PASS.
    delayed.send("+OK ready")
        .waitForLine()
        .send("-ERR unknown command")
        .waitForLine()
        .send("+OK")
        .waitForLine()
        .send("-ERR [LOGIN-DELAY] wait 15 minutes between logins")
        .expectLine("QUIT")
        .send("+OK")
        .closeNormally();
    QVERIFY(delayed.listen());

    const QString secret = writeFile(home_, QStringLiteral("secret"), "secret\n");
    const QString scripted = writeFile(home_, QStringLiteral("scripted"), kScriptedPassword + "\n");
    const QString dovecot = QStringLiteral("127.0.0.1:") + QString::number(server_.port());
    const QByteArray rules = "OlderThan=7\nKeepNewest=2\nConfirm=no\n";
    const QByteArray ini = "[settings]\nSecurity=none\nPipelining=off\n"
                           "[account alice]\nAccount=alice@" +
                           dovecot.toUtf8() + "\nPasswordFile=" + secret.toUtf8() + "\n" + rules +
                           "[account dave]\nAccount=dave@" + dovecot.toUtf8() +
                           "\nPasswordCommand=echo not-it\n" + rules + "[account erin]\nAccount=erin@" +
                           dovecot.toUtf8() + "\nPasswordFile=" + secret.toUtf8() + "\n" + rules +
                           "[account delayed]\nAccount=bob@127.0.0.1:" + QByteArray::number(delayed.port()) +
                           "\nPasswordFile=" + scripted.toUtf8() + "\n" + rules;
    const QString config = writeFile(home_, QStringLiteral("plsr.ini"), ini);

    QTcpSocket holder;
    QVERIFY2(holdMailbox(holder, server_.port(), "erin"), qPrintable(server_.logTail()));

    PlsrCleanRun run({"--all", "--jobs", "2", "--json", "--config", config}, home_.path());
    QVERIFY(run.finish());
    holder.write("QUIT\r\n");
    holder.waitForBytesWritten(2000);
    holder.disconnectFromHost();
    QVERIFY(server_.waitForSessionsToEnd());

    // Wrong password first in the file's order of the failures: its status is the run's.
    QVERIFY2(run.status == 3, qPrintable(run.describe()));
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 5);
    QMap<QString, QJsonObject> byName;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        byName.insert(o.value(QStringLiteral("name")).toString(), o);
    }
    QCOMPARE(byName.keys(), (QStringList{"alice", "dave", "delayed", "erin"}));
    QCOMPARE(byName["alice"].value(QStringLiteral("exitStatus")).toInt(), 0);
    QCOMPARE(byName["alice"].value(QStringLiteral("selected")).toInt(), 2);
    QCOMPARE(byName["dave"].value(QStringLiteral("exitStatus")).toInt(), 3);
    QCOMPARE(byName["erin"].value(QStringLiteral("exitStatus")).toInt(), 75);
    QCOMPARE(byName["delayed"].value(QStringLiteral("exitStatus")).toInt(), 75);

    const QJsonObject summary = QJsonDocument::fromJson(lines[4]).object();
    QVERIFY2(summary.value(QStringLiteral("summary")).toBool(), lines[4].constData());
    QCOMPARE(summary.value(QStringLiteral("exitStatus")).toInt(), 3);
    QCOMPARE(summary.value(QStringLiteral("succeeded")).toArray(), QJsonArray{QStringLiteral("alice")});
    QStringList failed;
    for (const QJsonValue& f : summary.value(QStringLiteral("failed")).toArray())
        failed << f.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(failed, (QStringList{"dave", "erin", "delayed"}));

    // Older than a week, but not among the two newest: the 40 and 20 days old.
    QCOMPARE(subjectsLeft(server_, QStringLiteral("alice")), (QStringList{"age 1", "age 10"}));
    const QStringList whole{"age 1", "age 10", "age 20", "age 40"};
    QCOMPARE(subjectsLeft(server_, QStringLiteral("dave")), whole);
    QCOMPARE(subjectsLeft(server_, QStringLiteral("erin")), whole);
    QVERIFY(!delayed.received().contains("DELE"));
    QVERIFY(!delayed.received().contains("TOP"));
}

// SIGTERM to the run ends the account under way as a signal to plsr-clean would, with nothing
// deleted, and starts no other: each still has its line, the child is gone, and the status is 130.
void TestPlsrCleanAccounts::aSignalEndsEveryAccount() {
    ScriptedPop3Server silent;
    silent.send("+OK ready").stall(); // the login's first reply never comes
    QVERIFY(silent.listen());
    const QString secret = writeFile(home_, QStringLiteral("secret"), "secret\n");
    QByteArray ini = "[settings]\nSecurity=none\n";
    for (const char* name : {"first", "second"})
        ini += "[account " + QByteArray(name) + "]\nAccount=" + name +
               "@127.0.0.1:" + QByteArray::number(silent.port()) + "\nPasswordFile=" + secret.toUtf8() +
               "\nConfirm=no\n";
    const QString config = writeFile(home_, QStringLiteral("signal.ini"), ini);
    PlsrCleanRun run({"--all", "--json", "--config", config}, home_.path());
    QVERIFY(QTest::qWaitFor([&] { return silent.received().contains("HELO"); }, 10000));
    const qint64 parent = run.process.processId();
    const QList<qint64> children = childProcesses(parent);
    QCOMPARE(children.size(), 1); // one job: the second waits its turn
    QCOMPARE(::kill(static_cast<pid_t>(parent), SIGTERM), 0);
    QVERIFY(run.finish(10000));
    QVERIFY2(run.status == 130, qPrintable(run.describe()));
    QVERIFY(!processRuns(children.constFirst()));
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(QJsonDocument::fromJson(lines[i]).object().value(QStringLiteral("exitStatus")).toInt(), 130);
    QVERIFY(!silent.received().contains("DELE"));
}

// Without a terminal: the secret from systemd's credentials or the keyring, the go-ahead from the
// section or --yes; without one of them nothing is sent, or nothing deleted.
void TestPlsrCleanAccounts::unattended_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("section"); // after Account=
    QTest::addColumn<bool>("credentials");   // $CREDENTIALS_DIRECTORY set, with the user's file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("left");

    QTest::newRow("systemd credential") << "frank" << QByteArray("Credential=pop-frank\nConfirm=no\n") << true
                                        << QStringList{} << 0 << "All message(s) have been deleted." << 0;
    QTest::newRow("a credential outside systemd")
        << "grace" << QByteArray("Credential=pop-grace\nConfirm=no\n") << false << QStringList{} << 2
        << "$CREDENTIALS_DIRECTORY, which is not set" << 4;
    QTest::newRow("a credential that is a path")
        << "heidi" << QByteArray("Credential=../pop-heidi\nConfirm=no\n") << true << QStringList{} << 2
        << "is a name, not a path" << 4;
    QTest::newRow("keyring") << "ivan" << QByteArray("Keyring=yes\nConfirm=no\n") << false << QStringList{}
                             << 0 << "All message(s) have been deleted." << 0;
    QTest::newRow("nothing in the keyring for it")
        << "judy" << QByteArray("Keyring=yes\nConfirm=no\n") << false << QStringList{} << 2
        << "The keyring holds no password for judy@" << 4;
    QTest::newRow("no go-ahead") << "mallory" << QByteArray("Credential=pop-mallory\n") << true
                                 << QStringList{} << 6 << "Not confirmed" << 4;
    QTest::newRow("--yes gives it") << "oscar" << QByteArray("Credential=pop-oscar\n") << true
                                    << QStringList{"--yes"} << 0 << "All message(s) have been deleted." << 0;
}

void TestPlsrCleanAccounts::unattended() {
    QFETCH(QString, user);
    QFETCH(QByteArray, section);
    QFETCH(bool, credentials);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(int, left);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(user, 4), qPrintable(server_.errorString()));
    const QString account = user + QStringLiteral("@127.0.0.1:") + QString::number(server_.port());
    if (user == u"ivan") {
        std::unique_ptr<plsr::SecretStore> store;
        plsr::chooseSecretStore([&store](std::unique_ptr<plsr::SecretStore> s) { store = std::move(s); });
        QVERIFY(QTest::qWaitFor([&store] { return store != nullptr; }, SecretAnswerMs));
        QVERIFY(store->persistent());
        QCOMPARE(writeSecret(*store, account, QStringLiteral("secret")), std::optional<bool>(true));
    }
    QTemporaryDir folder;
    writeFile(folder, QStringLiteral("pop-") + user, "secret\n");
    writeFile(folder, QStringLiteral("pop-heidi"), "secret\n");
    const QString config = writeFile(home_, user + QStringLiteral(".ini"),
                                     "[settings]\nSecurity=none\n[account " + user.toUtf8() +
                                         "]\nAccount=" + account.toUtf8() + "\n" + section);
    if (credentials)
        qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(folder.path()));
    PlsrCleanRun run(QStringList{"--account", user, "--config", config} + options, home_.path(),
                     keyring_.environment());
    qunsetenv("CREDENTIALS_DIRECTORY");
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(QString::fromUtf8(run.out + run.err).contains(says), qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), left);
    QVERIFY(!run.out.contains("secret") && !run.err.contains("secret"));
}

QTEST_GUILESS_MAIN(TestPlsrCleanAccounts)
#include "tst_plsrclean_accounts.moc"
