// The real binary against the scripted server, for what a real server will not do on demand:
// one exit status and one closing text per way out, the interrupts, and the settings file with
// the options over it.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"

#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <functional>

using namespace plsr::test;

// Starts plsr-clean as a child process and judges it from outside: by exit status, by the text it
// prints and by the bytes a scripted POP3 server on the loopback address received. The data-driven
// tests fill the server's script first, then call listen(), and take the port for the command line
// after that. They then start the run, wait for it to finish and compare. One temporary directory,
// and the password file that initTestCase() puts there, serve all the tests.
class TestPlsrCleanScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void endings_data();
    void endings();
    void refusedConnection();
    void interrupted_data();
    void interrupted();
    void settingsAndOverrides_data();
    void settingsAndOverrides();

private:
    // Call it after listen(): the options carry the server's port. They also hold --security with
    // its value, which endings() takes out again when a row brings its own.
    QStringList base(const ScriptedPop3Server& server) const {
        return scriptedOptions(server, passwordFile_);
    }

    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanScripted::initTestCase() {
    QVERIFY(home_.isValid());
    // The file ends in a newline, while the scripts expect PASS with the bare password, so the
    // program has to drop the line end.
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
}

namespace {

using Script = std::function<void(ScriptedPop3Server&)>;

} // namespace

// QTest keeps column values by their metatype, so this must come before the first
// addColumn<Script>(). It stands outside the unnamed namespace because the macro specializes a Qt
// template at global scope.
Q_DECLARE_METATYPE(Script)

void TestPlsrCleanScripted::endings_data() {
    // A function instead of a finished server: the server of a row exists only once endings()
    // runs, and the function then writes the script into it.
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("options"); // the account last
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("lastLine"); // on stdout when the status is 0, else on stderr; or lines
    QTest::addColumn<bool>("deletes");     // DELE went out

    QTest::newRow("all deleted") << Script([](auto& s) {
        deletions(loggedIn(s, "+OK 2 300"), 2).expectLine("QUIT").send("+OK bye").closeNormally();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                 << 0 << "All message(s) have been deleted." << true;
    // Three DELE, two of them refused. QUIT still goes out for the one that was accepted, and the
    // status is 1 although that message is deleted.
    QTest::newRow("some refused") << Script([](auto& s) {
        deletions(loggedIn(s, "+OK 3 300"), 3, 2).expectLine("QUIT").send("+OK bye").closeNormally();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                  << 1 << "2 of 3 message(s) could not be deleted !!" << true;
    // With 0 messages in the STAT reply there is nothing to confirm or delete. The script stalls
    // instead of closing, so the program has to end the session by itself.
    QTest::newRow("already empty") << Script([](auto& s) { loggedIn(s, "+OK 0 0").stall(); })
                                   << QStringList{"--yes", "bob@127.0.0.1"} << 0 << "Mailbox already empty !!"
                                   << false;
    // Without '@' the account names no server, so endings() expects this message without the
    // address and port in front.
    QTest::newRow("bad account") << Script([](auto& s) { s.send("+OK ready").stall(); }) << QStringList{"bob"}
                                 << 2 << "Invalid POP account, it must contains '@' character !!" << false;
    // The refused HELO is no failure: the login goes on with USER. The server's own words are
    // expected as a second line under the program's.
    QTest::newRow("user refused") << Script([](auto& s) {
        s.send("+OK ready")
            .expectLine("HELO bob")
            .send("-ERR")
            .expectLine("USER bob")
            .send("-ERR no such user")
            .stall();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                  << 2 << "Invalid POP3 account !!\n-ERR no such user" << false;
    QTest::newRow("password refused") << Script([](auto& s) {
        s.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
        s.expectLine("PASS " + kScriptedPassword).send("-ERR [AUTH] failed").closeNormally();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                      << 3 << "Invalid password\n-ERR [AUTH] failed" << false;
    // The response codes: the account is right, the mailbox not to be had; a timer tries again
    // later on 75 and only on 75.
    const auto refusedWith = [](QByteArray reply, bool afterPass) {
        // The captures are copies because the returned script runs long after refusedWith() has
        // ended. With afterPass false the reply answers USER; with true, USER gets "+OK" and the
        // reply answers PASS.
        return Script([reply, afterPass](auto& s) {
            s.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob");
            if (afterPass)
                s.send("+OK").expectLine("PASS " + kScriptedPassword);
            s.send(reply).closeNormally();
        });
    };
    QTest::newRow("mailbox in use") << refusedWith("-ERR [IN-USE] locked", true)
                                    << QStringList{"--yes", "bob@127.0.0.1"} << 75
                                    << "The mailbox is in use by another program !!\n-ERR [IN-USE] locked"
                                    << false;
    // The refusal comes before the password was asked for, and still has to give 75 and not the 2
    // of a refused user.
    QTest::newRow("login delay, told after USER")
        << refusedWith("-ERR [LOGIN-DELAY] not yet", false) << QStringList{"--yes", "bob@127.0.0.1"} << 75
        << "The server asks to wait before logging in again !!\n-ERR [LOGIN-DELAY] not yet" << false;
    QTest::newRow("temporary failure")
        << refusedWith("-ERR [SYS/TEMP] no maildir", true) << QStringList{"--yes", "bob@127.0.0.1"} << 75
        << "The server could not open the mailbox !!\n-ERR [SYS/TEMP] no maildir" << false;
    // The first line is the same as for SYS/TEMP; the status alone tells a caller that trying
    // again is no use.
    QTest::newRow("permanent failure")
        << refusedWith("-ERR [SYS/PERM] corrupt", true) << QStringList{"--yes", "bob@127.0.0.1"} << 5
        << "The server could not open the mailbox !!\n-ERR [SYS/PERM] corrupt" << false;
    QTest::newRow("server hangs up") << Script([](auto& s) {
        // Closed only once HELO is read: unread bytes would turn the close into a reset.
        s.send("+OK ready").expectLine("HELO bob").closeNormally();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                     << 4 << "Connection closed by server !!" << false;
    // The same point in the dialogue as the row before, but ended by a reset: same status,
    // different text.
    QTest::newRow("server resets") << Script([](auto& s) {
        s.send("+OK ready").expectLine("HELO bob").reset();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                   << 4 << "Connection reset by server !!" << false;
    QTest::newRow("unexpected STAT reply")
        << Script([](auto& s) { loggedIn(s, "-ERR no STAT today").stall(); })
        << QStringList{"--yes", "bob@127.0.0.1"} << 5 << "Unexpected reply from server !!" << false;
    // In POP3 the messages marked by DELE are removed at QUIT. An accepted DELE therefore proves
    // nothing, and a refused QUIT must not be reported as a deletion.
    QTest::newRow("QUIT refused") << Script([](auto& s) {
        deletions(loggedIn(s, "+OK 1 100"), 1)
            .expectLine("QUIT")
            .send("-ERR [SYS/TEMP] try later")
            .closeNormally();
    }) << QStringList{"--yes", "bob@127.0.0.1"}
                                  << 5 << "Deletion not confirmed by server !!" << true;
    QTest::newRow("hang-up before QUIT's reply")
        << Script([](auto& s) { deletions(loggedIn(s, "+OK 1 100"), 1).expectLine("QUIT").closeNormally(); })
        << QStringList{"--yes", "bob@127.0.0.1"} << 5 << "Deletion not confirmed by server !!" << true;
    // TLS asked for: a plain server fails the handshake, or does not offer STLS; either way the
    // login never goes out in the clear.
    QTest::newRow("tls against a plain server") << Script([](auto& s) { s.send("+OK ready").stall(); })
                                                << QStringList{"--yes", "--security", "tls", "bob@127.0.0.1"}
                                                << 4 << "Secure connection failed !!" << false;
    // The capability list names no STLS. Going on to USER here would send the login unencrypted,
    // so the program has to stop after CAPA.
    QTest::newRow("starttls not offered") << Script([](auto& s) {
        s.send("+OK ready").expectLine("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.").stall();
    }) << QStringList{"--yes", "--security", "starttls", "bob@127.0.0.1"}
                                          << 4 << "The server does not offer a secure connection !!" << false;
    // The text is only the beginning of the line, which is enough because endings() compares with
    // startsWith().
    QTest::newRow("no terminal, no --yes")
        << Script([](auto& s) { loggedIn(s, "+OK 2 300").stall(); }) << QStringList{"bob@127.0.0.1"} << 6
        << "Not confirmed: there is no terminal" << false;
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so a total kept in an int
    // would show up wrong here. --count needs no --yes since it deletes nothing.
    QTest::newRow("count only") << Script([](auto& s) { loggedIn(s, "+OK 2 3000000000").stall(); })
                                << QStringList{"--count", "bob@127.0.0.1"} << 0
                                << "2 message(s) detected, total 3000000000 byte(s)" << false;
}

void TestPlsrCleanScripted::endings() {
    QFETCH(Script, script);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, lastLine);
    QFETCH(bool, deletes);
    ScriptedPop3Server server;
    script(server);
    QVERIFY(server.listen());
    QStringList arguments = base(server);
    // Takes out two entries, the option and its value, so that the row's --security is the only
    // one on the command line. This relies on base() holding the option.
    if (options.contains(QStringLiteral("--security")))
        arguments.remove(arguments.indexOf(QStringLiteral("--security")), 2);
    PlsrCleanRun run(arguments + options, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    const QByteArray& where = status == 0 ? run.out : run.err;
    const QStringList lines = QString::fromUtf8(where).split(u'\n', Qt::SkipEmptyParts);
    // An error: each of its lines after "plsr-clean: ", the first also after the server's place
    // once the account has named it.
    if (status != 0) {
        QStringList said = lastLine.split(u'\n');
        // Looks at the last option, which is why the rows must put the account last.
        const QString place = options.constLast().contains(u'@')
                                  ? QStringLiteral("127.0.0.1, port %1: ").arg(server.port())
                                  : QString();
        for (qsizetype i = 0; i < said.size(); ++i)
            said[i] = QStringLiteral("plsr-clean: ") + (i == 0 ? place : QString()) + said[i];
        lastLine = said.join(u'\n');
    }
    // Counts the expected lines, so a text with one line break is compared with the last two lines
    // of output. Earlier output is ignored.
    const qsizetype shown = lastLine.count(u'\n') + 1;
    // The size is tested first, so that output with too few lines fails with the run's description
    // and mid() never gets a negative position.
    QVERIFY2(lines.size() >= shown && lines.mid(lines.size() - shown).join(u'\n').startsWith(lastLine),
             qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    const QByteArray sent = server.received();
    QCOMPARE(sent.contains("DELE "), deletes);
    // Without DELE there is nothing for QUIT to confirm: every other ending closes without it.
    if (!deletes)
        QVERIFY2(!sent.contains("QUIT"), sent.constData());
    // Binds the rows with status 4, where the connection was lost or could not be secured before
    // the login. In the other rows PASS may have gone out.
    QVERIFY2(!sent.contains(kScriptedPassword) || status != 4, sent.constData());
}

void TestPlsrCleanScripted::refusedConnection() {
    QTcpServer probe; // a port that was free a moment ago, and is closed again
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    // No --security is given: the refusal comes from TCP, before a handshake could begin. base()
    // cannot serve here, as there is no scripted server.
    PlsrCleanRun run(
        {"--yes", "--port", QString::number(port), "--password-file", passwordFile_, "bob@127.0.0.1"},
        home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 4, qPrintable(run.describe()));
    QVERIFY2(run.err.trimmed().endsWith("Connection refused !!"), qPrintable(run.describe()));
}

void TestPlsrCleanScripted::interrupted_data() {
    QTest::addColumn<int>("signal");
    // False: the signal comes while DELE 1 waits for its reply. True: it comes after QUIT was sent
    // and before its answer.
    QTest::addColumn<bool>("atQuit");
    QTest::addColumn<QString>("says");
    // Without QUIT a POP3 server drops its deletion marks, so the program can say for certain that
    // nothing went.
    QTest::newRow("SIGTERM while deleting") << int(SIGTERM) << false << "nothing was deleted";
    QTest::newRow("SIGINT while deleting") << int(SIGINT) << false << "nothing was deleted";
    QTest::newRow("SIGINT at QUIT") << int(SIGINT) << true << "the deletion is in doubt";
    // A closed terminal or session acts as SIGTERM does.
    QTest::newRow("SIGHUP while deleting") << int(SIGHUP) << false << "nothing was deleted";
    QTest::newRow("SIGHUP at QUIT") << int(SIGHUP) << true << "the deletion is in doubt";
}

void TestPlsrCleanScripted::interrupted() {
    QFETCH(int, signal);
    QFETCH(bool, atQuit);
    QFETCH(QString, says);
    ScriptedPop3Server server;
    // The last command expected is left without a reply, which holds the program at a known place
    // until the signal arrives.
    loggedIn(server, "+OK 3 300").expectLine("DELE 1");
    if (atQuit)
        server.send("+OK").expectLine("DELE 2").send("+OK").expectLine("DELE 3").send("+OK").expectLine(
            "QUIT");
    server.stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "bob@127.0.0.1"}, home_.path());
    // Waits until the first session has played its script to the end. A signal sent earlier could
    // hit the program before its login and test something else.
    QVERIFY(server.waitForScriptEnd(0, 10000));
    const pid_t pid = static_cast<pid_t>(run.process.processId());
    // The pid must be checked before kill(): QProcess gives 0 when no process runs, and kill(0,
    // ...) would signal the test's own process group.
    QVERIFY2(pid > 0 && run.process.state() == QProcess::Running, qPrintable(run.describe()));
    ::kill(pid, signal);
    QVERIFY(run.finish());
    // One status for all three signals, not 128 plus the number of each.
    QVERIFY2(run.status == 130, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(says.toUtf8()), qPrintable(run.describe()));
    // Once the client has closed, nothing more can arrive, so received() is complete for the
    // comparison below.
    QVERIFY(server.waitForClientClose());
    // A QUIT sent on the way out would carry out the deletions already accepted, so it may appear
    // only where the script had reached it.
    QCOMPARE(server.received().contains("QUIT"), atQuit);
}

void TestPlsrCleanScripted::settingsAndOverrides_data() {
    QTest::addColumn<QString>("ini");         // %1: the server's port, %2: a port where nothing listens
    QTest::addColumn<QStringList>("options"); // %1 and %2 as above; the account last
    // The command line gives nothing but the account here. Rounds=off matters because the script
    // has a single session: a check after the round would log in again.
    QTest::newRow("port, security and pipelining from the file")
        << "[settings]\r\nPort=%1\r\nSecurity=none\r\nPipelining=off\r\nRounds=off\r\n"
        << QStringList{"bob@127.0.0.1"};
    QTest::newRow("--port over the file")
        << "[settings]\r\nPort=%2\r\nSecurity=none\r\nPipelining=off\r\nRounds=off\r\n"
        << QStringList{"--port", "%1", "bob@127.0.0.1"};
    // --port names the port where nothing listens, so the run fails if it beats the port in the
    // account.
    QTest::newRow("the account's port over both")
        << "[settings]\r\nPort=%2\r\nSecurity=none\r\nPipelining=off\r\nRounds=off\r\n"
        << QStringList{"--port", "%2", "bob@127.0.0.1:%1"};
    // The file asks for TLS, the options for plain text: a plain server is cleaned.
    QTest::newRow("--security over the file")
        << "[settings]\r\nPort=%1\r\nSecurity=tls\r\nPipelining=off\r\nRounds=off\r\n"
        << QStringList{"--security", "none", "bob@127.0.0.1"};
}

void TestPlsrCleanScripted::settingsAndOverrides() {
    QFETCH(QString, ini);
    QFETCH(QStringList, options);
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 1 100"), 1).expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    // Opened while the server holds its own port, so the two numbers are sure to differ.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString closed = QString::number(probe.serverPort());
    probe.close();
    const QString open = QString::number(server.port());
    const QByteArray content = ini.arg(open, closed).toUtf8();
    const QString config = writeFile(home_, QStringLiteral("other.ini"), content);
    // Changes the row's options in place; an option without a marker stays as it is.
    for (QString& option : options)
        option = option.replace(QLatin1String("%1"), open).replace(QLatin1String("%2"), closed);
    // base() is left out on purpose: its options would override the settings this test is about.
    PlsrCleanRun run(QStringList{"--config", config, "--yes", "--password-file", passwordFile_} + options,
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    // Read, never written.
    QFile file(config);
    // Opened without text mode, so the CR LF line ends are compared byte for byte.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// Runs on QCoreApplication, so no display is needed. The .moc file has to be included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPlsrCleanScripted)
#include "tst_plsrclean_scripted.moc"
