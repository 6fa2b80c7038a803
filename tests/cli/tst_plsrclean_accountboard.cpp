// Named accounts on a pseudo-terminal: with one job the account's run has the terminal, so that
// it asks for the password and the go-ahead as plsr-clean itself does; with more, no one is asked
// and each account has a line of its own, redrawn in place.

#include "cli/ScriptedLogin.h"
#include "cli/TerminalRun.h"
#include "support/ScriptedPop3Server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr::test;

namespace {

// bob's login, two messages deleted, and QUIT.
void twoDeleted(ScriptedPop3Server& server) {
    deletions(loggedIn(server, "+OK 2 300"), 2).expectLine("QUIT").send("+OK bye").closeNormally();
}

QByteArray section(const char* name, const ScriptedPop3Server& server, const QByteArray& more) {
    return "[account " + QByteArray(name) + "]\nAccount=bob@127.0.0.1:" + QByteArray::number(server.port()) +
           "\n" + more;
}

} // namespace

class TestPlsrCleanAccountBoard : public QObject {
    Q_OBJECT
private slots:
    void oneJobHasTheTerminal();
    void severalJobsHaveALineEach();

private:
    QString config(const QByteArray& accounts) {
        const QString path = home_.filePath(QStringLiteral("plsr.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("[settings]\nSecurity=none\nPipelining=off\nRounds=off\n" + accounts);
        return path;
    }

    QTemporaryDir home_;
};

void TestPlsrCleanAccountBoard::oneJobHasTheTerminal() {
    ScriptedPop3Server server;
    twoDeleted(server);
    QVERIFY(server.listen());
    TerminalRun run({"--account", "solo", "--config", config(section("solo", server, QByteArray()))},
                    home_.path());
    QVERIFY(run.started());
    QVERIFY2(run.waitFor("Password for bob@127.0.0.1:"), run.seen().constData());
    run.type(kScriptedPassword + "\r");
    QVERIFY2(run.waitFor("Are you sure to empty 'bob' mailbox ? [y/N]"), run.seen().constData());
    run.type("y\r");
    QCOMPARE(run.finish(), 0);
    QVERIFY2(run.seen().contains("1 account(s), all ended well."), run.seen().constData());
    QVERIFY(!run.seen().contains(kScriptedPassword));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
}

void TestPlsrCleanAccountBoard::severalJobsHaveALineEach() {
    ScriptedPop3Server one;
    ScriptedPop3Server two;
    twoDeleted(one);
    twoDeleted(two);
    QVERIFY(one.listen());
    QVERIFY(two.listen());
    QTemporaryDir dir;
    QFile pw(dir.filePath(QStringLiteral("pw")));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write(kScriptedPassword + "\n");
    pw.close();
    const QByteArray secret = "PasswordFile=" + pw.fileName().toUtf8() + "\n";
    // One account's own deletion log, where the settings keep none: its section reaches its clean.
    const QString log = dir.filePath(QStringLiteral("one.log"));
    // Without Confirm=no there is no one to ask: only --yes lets them go on.
    TerminalRun run({"--all", "--jobs", "2", "--yes", "--config",
                     config(section("one", one, secret + "DeletionLog=" + log.toUtf8() + "\n") +
                            section("two", two, secret))},
                    home_.path());
    QCOMPARE(run.finish(), 0);
    const QByteArray seen = run.seen();
    QVERIFY2(!seen.contains("Password for") && !seen.contains("[y/N]"), seen.constData());
    // The lines are redrawn in place: the cursor goes back up over them.
    QVERIFY2(seen.contains("\x1b[2A"), seen.constData());
    QVERIFY(seen.contains("one: All message(s) have been deleted."));
    QVERIFY(seen.contains("two: All message(s) have been deleted."));
    QVERIFY(seen.contains("2 account(s), all ended well."));
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray logged = written.readAll();
    QVERIFY2(
        logged.contains("\tbob@127.0.0.1:" + QByteArray::number(one.port()) + "\t2 message(s) deleted\n"),
        logged.constData());
    QCOMPARE(logged.count('\n'), 1);
    QVERIFY2(one.mismatches().isEmpty() && two.mismatches().isEmpty(),
             qPrintable((one.mismatches() + two.mismatches()).join(u'\n')));
}

QTEST_GUILESS_MAIN(TestPlsrCleanAccountBoard)
#include "tst_plsrclean_accountboard.moc"
