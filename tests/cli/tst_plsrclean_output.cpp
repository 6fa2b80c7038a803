// What the real binary prints, against the scripted server: every status text with --verbose,
// nothing but errors with --quiet (tst_plsrclean_conventions: and the answer asked for), a line
// at each tenth without a terminal, one JSON object with
// --json, and never the password, in its output, its arguments or its environment.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace plsr::test;

class TestPlsrCleanOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verboseAndQuiet();
    void milestonesWithoutTerminal();
    void passwordNeverShows();
    void json();
    void serverTextCannotDriveTheTerminal();

private:
    QStringList base(const ScriptedPop3Server& server) const {
        return scriptedOptions(server, passwordFile_);
    }

    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanOutput::initTestCase() {
    QVERIFY(home_.isValid());
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
}

void TestPlsrCleanOutput::verboseAndQuiet() {
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 2 300"), 2).expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    PlsrCleanRun verbose(base(server) + QStringList{"--yes", "--verbose", "bob@127.0.0.1"}, home_.path());
    QVERIFY(verbose.finish());
    QCOMPARE(verbose.status, 0);
    // Every status text of the window, one a line, in order; the ending on standard output.
    const QStringList lines = QString::fromUtf8(verbose.err).split(u'\n', Qt::SkipEmptyParts);
    for (const char* text : {"Finding 127.0.0.1", "Connected to 127.0.0.1", "+OK ready", "HELO bob",
                             "USER bob", "PASS *****", "STAT", "2 message(s) detected, total 300 byte(s)",
                             "Deleting message 1", "Message 1 deleted", "Message 2 deleted"})
        QVERIFY2(lines.contains(QLatin1String(text)), text);
    QVERIFY(lines.indexOf(QStringLiteral("HELO bob")) < lines.indexOf(QStringLiteral("Message 2 deleted")));
    // The lookup is shown at the click and again when it starts: one line, as in the window.
    QCOMPARE(lines.count(QStringLiteral("Finding 127.0.0.1")), 1);
    QCOMPARE(verbose.out, QByteArray("All message(s) have been deleted.\n"));

    // --quiet: a success says nothing at all; a failure says only itself.
    PlsrCleanRun quiet(base(server) + QStringList{"--yes", "--quiet", "bob@127.0.0.1"}, home_.path());
    QVERIFY(quiet.finish());
    QVERIFY2(quiet.status == 0 && quiet.out.isEmpty() && quiet.err.isEmpty(), qPrintable(quiet.describe()));

    ScriptedPop3Server refusing;
    refusing.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
    refusing.waitForLine().send("-ERR no").closeNormally();
    QVERIFY(refusing.listen());
    PlsrCleanRun quietFailure(base(refusing) + QStringList{"--yes", "--quiet", "bob@127.0.0.1"},
                              home_.path());
    QVERIFY(quietFailure.finish());
    QCOMPARE(quietFailure.status, 3);
    QCOMPARE(quietFailure.err, "plsr-clean: 127.0.0.1, port " + QByteArray::number(refusing.port()) +
                                   ": Invalid password\nplsr-clean: -ERR no\n");
    QVERIFY(quietFailure.out.isEmpty());
}

void TestPlsrCleanOutput::milestonesWithoutTerminal() {
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 20 2000"), 20).expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QStringList expected{"20 message(s) detected, total 2000 byte(s)"};
    for (int n = 2; n <= 20; n += 2)
        expected << QStringLiteral("Marking messages for deletion: %1 of 20").arg(n);
    // No bar, no carriage return: a log gets whole lines.
    QCOMPARE(QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts), expected);
    QVERIFY(!run.err.contains('\r'));
    QCOMPARE(run.out, QByteArray("All message(s) have been deleted.\n"));
}

void TestPlsrCleanOutput::passwordNeverShows() {
    // A server that repeats the password in its refusal; the command is watched while it waits.
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
    server.waitForLine().pause(500).send("-ERR [AUTH] wrong password " + kScriptedPassword).closeNormally();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "--verbose", "--json", "bob@127.0.0.1"},
                     home_.path());
    QVERIFY(server.waitForReceived("PASS "));
    for (const char* what : {"cmdline", "environ"}) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(run.process.processId()).arg(QLatin1String(what)));
        // The process is not dumpable: unless the test runs as root, its environment cannot even
        // be opened, which keeps the password out of it too.
        if (!file.open(QIODevice::ReadOnly)) {
            QCOMPARE(QByteArray(what), QByteArray("environ"));
            continue;
        }
        QVERIFY2(!file.readAll().contains(kScriptedPassword), what);
    }
    QVERIFY(run.finish());
    QCOMPARE(run.status, 3);
    QVERIFY(server.received().contains("PASS " + kScriptedPassword + "\r\n")); // it did go where it belongs
    QVERIFY2(!run.out.contains(kScriptedPassword) && !run.err.contains(kScriptedPassword),
             qPrintable(run.describe()));
    // The reply still says what it said, less the password.
    QVERIFY2(run.out.contains("\"serverReply\":\"-ERR [AUTH] wrong password *****\""),
             qPrintable(run.describe()));
}

void TestPlsrCleanOutput::json() {
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 2 3000000000"), 2, 2).expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "--json", " bob@127.0.0.1 "}, home_.path());
    QVERIFY(run.finish());
    QCOMPARE(run.status, 1);
    // Standard output holds the object alone; the texts go to standard error.
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.describe()));
    QCOMPARE(o.value("account").toString(), QStringLiteral("bob@127.0.0.1"));
    QCOMPARE(o.value("host").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(o.value("port").toInt(), int(server.port()));
    QCOMPARE(o.value("security").toString(), QStringLiteral("none"));
    QCOMPARE(o.value("end").toString(), QStringLiteral("deleted"));
    QCOMPARE(o.value("exitStatus").toInt(), 1);
    QCOMPARE(o.value("count").toInt(), 2);
    QCOMPARE(o.value("bytes").toInteger(), Q_INT64_C(3000000000));
    QCOMPARE(o.value("marked").toInt(), 1);
    QCOMPARE(o.value("refused").toInt(), 1);
    QCOMPARE(o.value("quitConfirmed").toBool(), true);
    QVERIFY(o.value("seconds").toDouble() > 0);
    QVERIFY(run.err.trimmed().endsWith("1 of 2 message(s) could not be deleted !!"));
}

void TestPlsrCleanOutput::serverTextCannotDriveTheTerminal() {
    // A greeting that would retitle the terminal and clear the screen.
    ScriptedPop3Server server;
    server.send("+OK \x1b]0;owned\x07ready\x1b[2J\xc2\x9b").expectLine("HELO bob").send("-ERR");
    server.expectLine("USER bob").send("-ERR \x1b[31mno").stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "--verbose", "bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QCOMPARE(run.status, 2);
    QVERIFY2(!run.err.contains('\x1b') && !run.err.contains('\x07'), qPrintable(run.describe()));
    QVERIFY2(!run.err.contains("\xc2\x9b"), qPrintable(run.describe())); // the one-character CSI
    // The engine already shows each control character as U+FFFD; the rest of the text is kept.
    QVERIFY2(run.err.contains("+OK \xef\xbf\xbd]0;owned\xef\xbf\xbdready\xef\xbf\xbd[2J\xef\xbf\xbd"),
             qPrintable(run.describe()));
}

QTEST_GUILESS_MAIN(TestPlsrCleanOutput)
#include "tst_plsrclean_output.moc"
