// The real binary refuses what it cannot run before it connects anywhere: bad command lines,
// settings files it cannot read and missing passwords all exit with status 2 and a line that
// says why, and the server listening for it never sees a connection.

#include "cli/CommandLine.h"
#include "cli/PlsrCleanRun.h"
#include "support/ScriptedPop3Server.h"

#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace plsr;
using namespace plsr::test;

// Each test starts the built plsr-clean as a child process whose --port points at a
// ScriptedPop3Server listening in the test, so a connection made too early lands where
// sessionCount() can count it. The refusal table drives one shared body, which expects status 2
// and a reason on stderr. The interruption tests instead let the process block on its password
// source, signal it and expect status 130. All of them share home_, which initTestCase must fill
// before the refusal rows can name its password file.
class TestPlsrCleanUsage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void helpAndVersion();
    void interruptedWhileThePasswordCommandRuns();
    void interruptedWhileThePasswordFifoWaits_data();
    void interruptedWhileThePasswordFifoWaits();

private:
    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanUsage::initTestCase() {
    QVERIFY(home_.isValid());
    // The refusal rows build the path to "pw" again from home_, so the name has to change in both
    // places.
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), "secret\n");
}

void TestPlsrCleanUsage::refusedBeforeConnecting_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stderrHolds");
    // Gives a row a readable password, so that what it is refused for is its own mistake and not
    // the lack of a password.
    const QString pw = QStringLiteral("--password-file=") + home_.filePath(QStringLiteral("pw"));
    QTest::newRow("no account") << QStringList{pw} << "No account";
    QTest::newRow("unknown option") << QStringList{"--password=secret", "bob@127.0.0.1"} << "Unknown option";
    // 99999 is above 65535, the highest TCP port. The test body puts its own good --port in front,
    // so here the option comes twice and the later value must still be refused.
    QTest::newRow("bad port") << QStringList{pw, "--port", "99999", "bob@127.0.0.1"} << "--port";
    QTest::newRow("bad security") << QStringList{pw, "--security", "ssl", "bob@127.0.0.1"} << "--security";
    QTest::newRow("missing settings file")
        << QStringList{pw, "--config", home_.filePath(QStringLiteral("none.ini")), "bob@127.0.0.1"}
        << "Cannot read the settings file";
    QTest::newRow("no password source, no terminal")
        << QStringList{"--yes", "bob@127.0.0.1"} << "No password";
    QTest::newRow("missing password file")
        << QStringList{"--password-file", home_.filePath(QStringLiteral("nofile")), "bob@127.0.0.1"}
        << "Cannot read the password file";
    // The helper's own status, 4, only appears in the message; plsr-clean itself still ends with 2
    // like every other row.
    QTest::newRow("failing password command")
        << QStringList{"--password-command", "sh -c 'exit 4'", "bob@127.0.0.1"} << "exit status 4";
    // Bounded: `yes` once took the process to 18 GB, and a file without a line end went out whole.
    QTest::newRow("endless password command")
        << QStringList{"--password-command", "yes", "bob@127.0.0.1"} << "printed more than 4 KiB";
    // 64 KiB without a line break is sixteen times the limit, so a reader that waits for the line
    // end would run far past it.
    QTest::newRow("password file without a line end")
        << QStringList{"--password-file",
                       writeFile(home_, QStringLiteral("long-pw"), QByteArray(64 * 1024, 'p')),
                       "bob@127.0.0.1"}
        << "longer than 4 KiB";
}

void TestPlsrCleanUsage::refusedBeforeConnecting() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, stderrHolds);
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(QStringList{"--port", QString::number(server.port())} + arguments, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 2, qPrintable(run.describe()));
    QVERIFY2(QString::fromUtf8(run.err).contains(stderrHolds), qPrintable(run.describe()));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.describe()));
    // Keeps the event loop turning a little longer, so that a connection still on its way is
    // counted before the check for zero.
    QTest::qWait(100);
    QCOMPARE(server.sessionCount(), 0);
}

void TestPlsrCleanUsage::helpAndVersion() {
    PlsrCleanRun help({"--help"}, home_.path());
    QVERIFY(help.finish());
    QCOMPARE(help.status, 0);
    // Run from its build folder, the command's settings are the plsr.ini beside it.
    QCOMPARE(QString::fromUtf8(help.out),
             cli::helpText().trimmed() +
                 QStringLiteral("\nHere that is %1/plsr.ini.\n")
                     .arg(QFileInfo(QStringLiteral(PLSR_CLEAN_BINARY)).absolutePath()));

    // The comparison covers the whole output, so a new version number has to be entered here too.
    PlsrCleanRun version({"--version"}, home_.path());
    QVERIFY(version.finish());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QByteArray("plsr-clean (Pelsaran) 1.22\n"));
}

void TestPlsrCleanUsage::interruptedWhileThePasswordCommandRuns() {
    // A password manager that hangs must not make the command deaf to SIGTERM.
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(
        {"--port", QString::number(server.port()), "--password-command", "sleep 60", "bob@127.0.0.1"},
        home_.path());
    // processId() is 0 until the process has started, and kill() with 0 would signal the test's
    // own process group.
    QVERIFY(run.process.waitForStarted());
    // Leaves time to get as far as the password command. A signal that came before the handler was
    // in place would simply kill the process, with neither status 130 nor the message.
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(run.process.processId()), SIGTERM);
    // Ten seconds is well short of the helper's sixty, so a run that merely sat out the sleep
    // fails here.
    QVERIFY(run.finish(10000));
    // SIGTERM gives 130 as well, not the 143 (128 + 15) a shell would report for a process it
    // killed.
    QVERIFY2(run.status == 130, qPrintable(run.describe()));
    QVERIFY2(run.err.contains("Interrupted: nothing was sent."), qPrintable(run.describe()));
    QCOMPARE(server.sessionCount(), 0);
}

void TestPlsrCleanUsage::interruptedWhileThePasswordFifoWaits_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestPlsrCleanUsage::interruptedWhileThePasswordFifoWaits() {
    // A FIFO that nobody writes to: the command waits for it, and still hears every signal.
    QFETCH(int, signal);
    // The rows share home_, and mkfifo fails on a name that exists, so each signal gets a FIFO of
    // its own.
    const QString fifo = home_.filePath(QStringLiteral("fifo-%1").arg(signal));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    PlsrCleanRun run({"--port", QString::number(server.port()), "--password-file", fifo, "bob@127.0.0.1"},
                     home_.path());
    QVERIFY(run.process.waitForStarted());
    QTest::qWait(300);
    // Shows that the process is really waiting: had it given up on the FIFO, it would have ended
    // by now and there would be nothing to signal.
    QCOMPARE(run.process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(run.process.processId()), signal);
    QVERIFY(run.finish(10000));
    QVERIFY2(run.status == 130, qPrintable(run.describe()));
    QVERIFY2(run.err.contains("Interrupted: nothing was sent."), qPrintable(run.describe()));
    QCOMPARE(server.sessionCount(), 0);
}

QTEST_GUILESS_MAIN(TestPlsrCleanUsage)
#include "tst_plsrclean_usage.moc"
