// The real binary on a pseudo-terminal, as a user at a keyboard sees it: the password asked for
// without echo, the confirmation asked and answered, the progress bar redrawn in place, and
// Ctrl-C at the question.

#include "cli/ScriptedLogin.h"
#include "cli/TerminalRun.h"
#include "platform/core/TextRules.h"
#include "support/DovecotServer.h"
#include "support/ScriptedPop3Server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace plsr::test;

class TestPlsrCleanTerminal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void passwordPromptConfirmationAndBar();
    void answeredNo();
    void selectionAsked();
    void selectionAskedOverImap();
    void ctrlCAtTheQuestion();
    void ctrlCAtThePassword();
    void strayLineAtTheQuestion();
    void cleanupTestCase();

private:
    QStringList arguments(const QString& user) const {
        return {"--security", "none", "--port", QString::number(server_.port()),
                user + QStringLiteral("@localhost")};
    }

    DovecotServer server_;
    QTemporaryDir home_;
};

void TestPlsrCleanTerminal::initTestCase() {
    QVERIFY(home_.isValid());
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"tina", "noah", "carl", "sela", "ivy"}) {
        QVERIFY(server_.addUser(QString::fromLatin1(user), QStringLiteral("Typed-Pw-42")));
        QVERIFY(server_.addMessages(QString::fromLatin1(user), QByteArray(user) == "tina" ? 3000 : 3));
    }
}

void TestPlsrCleanTerminal::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanTerminal::passwordPromptConfirmationAndBar() {
    // One DELE at a time, so that the clean lasts long enough for the bar to show its rate: with
    // pipelining, Dovecot marks 3000 messages in less than the tenth of a second it waits for.
    TerminalRun run(arguments(QStringLiteral("tina")) << QStringLiteral("--no-pipelining"), home_.path());
    QVERIFY(run.started());
    QVERIFY2(run.waitFor("Password for tina@localhost: "), run.seen().constData());
    termios mode{};
    QVERIFY(::tcgetattr(run.master(), &mode) == 0);
    QVERIFY2(!(mode.c_lflag & ECHO), "echo is on while the password is typed");
    run.type("Typed-Pw-42\r");
    QVERIFY2(run.waitFor("Are you sure to empty 'tina' mailbox ? [y/N] "), run.seen().constData());
    QVERIFY(::tcgetattr(run.master(), &mode) == 0);
    QVERIFY2(mode.c_lflag & ECHO, "echo is not back after the password");
    run.type("y\r");
    QCOMPARE(run.finish(), 0);
    const QByteArray seen = run.seen();
    QVERIFY2(!seen.contains("Typed-Pw-42"), seen.constData());
    QVERIFY2(seen.contains("3000 message(s) detected, total"), seen.constData());
    // Redrawn in place (the first and the last message at least), named after what it counts,
    // and complete at the end.
    QVERIFY2(seen.count("\rMarking messages for deletion [") >= 2, seen.constData());
    QVERIFY2(seen.contains("3000/3000"), seen.constData());
    // Every redraw fits the 100 columns of the terminal.
    for (const QByteArray& piece : seen.split('\r'))
        if (piece.startsWith("Marking"))
            QVERIFY2(piece.indexOf("\x1b[K") < 100, piece.constData());
    QVERIFY2(seen.trimmed().endsWith("All message(s) have been deleted."), seen.right(300).constData());
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("tina")), 0);
}

void TestPlsrCleanTerminal::answeredNo() {
    TerminalRun run(arguments(QStringLiteral("noah")), home_.path());
    QVERIFY(run.waitFor("Password for noah@localhost: "));
    run.type("Typed-Pw-42\r");
    QVERIFY2(run.waitFor("[y/N] "), run.seen().constData());
    run.type("\r"); // the default is No
    QCOMPARE(run.finish(), 6);
    QVERIFY2(run.seen().contains("nothing was deleted"), run.seen().constData());
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("noah")), 3);
}

// With a filter the question names what it selected, and only that goes.
void TestPlsrCleanTerminal::selectionAsked() {
    TerminalRun run(arguments(QStringLiteral("sela"))
                        << QStringLiteral("--subject") << QStringLiteral("message 0000002"),
                    home_.path());
    QVERIFY(run.waitFor("Password for sela@localhost: "));
    run.type("Typed-Pw-42\r");
    // The exact bytes, and for the person answering the size as people read it.
    const qint64 size = server_.messageSize();
    const QByteArray selected =
        "1 message(s) selected, total " + QByteArray::number(size) + " byte(s)" +
        (size >= 1024 ? " (" + plsr::sizeForPeople(size).toUtf8() + ")" : QByteArray());
    QVERIFY2(run.waitFor("Are you sure to delete 1 message(s) from 'sela' mailbox ? [y/N] "),
             run.seen().constData());
    QVERIFY2(run.seen().contains(selected), run.seen().constData());
    run.type("y\r");
    QCOMPARE(run.finish(), 0);
    QVERIFY2(run.seen().trimmed().endsWith("1 message(s) have been deleted."),
             run.seen().right(300).constData());
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("sela")), 2);
}

// The question names the mailbox's user, not the "imap://" in front of the account.
void TestPlsrCleanTerminal::selectionAskedOverImap() {
    TerminalRun run({"--security", "none", "--subject", "message 0000002",
                     QStringLiteral("imap://ivy@localhost:%1").arg(server_.imapPort())},
                    home_.path());
    QVERIFY(run.waitFor("Password for "));
    run.type("Typed-Pw-42\r");
    QVERIFY2(run.waitFor("Are you sure to delete 1 message(s) from 'ivy' mailbox ? [y/N] "),
             run.seen().constData());
    run.type("y\r");
    QCOMPARE(run.finish(), 0);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("ivy")), 2);
}

void TestPlsrCleanTerminal::ctrlCAtTheQuestion() {
    TerminalRun run(arguments(QStringLiteral("carl")), home_.path());
    QVERIFY(run.waitFor("Password for carl@localhost: "));
    run.type("Typed-Pw-42\r");
    QVERIFY2(run.waitFor("[y/N] "), run.seen().constData());
    run.type("\x03"); // the terminal turns it into SIGINT
    QCOMPARE(run.finish(), 130);
    QVERIFY2(run.seen().contains("Interrupted: the connection was closed without QUIT; nothing was deleted."),
             run.seen().constData());
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("carl")), 3);
}

void TestPlsrCleanTerminal::ctrlCAtThePassword() {
    TerminalRun run(arguments(QStringLiteral("carl")), home_.path());
    QVERIFY(run.waitFor("Password for carl@localhost: "));
    run.type("Typ\x03");
    QCOMPARE(run.finish(), 130);
    QVERIFY2(run.seen().contains("Interrupted: nothing was sent."), run.seen().constData());
    QVERIFY2(!run.seen().contains("Typ"), run.seen().constData());
    QCOMPARE(server_.messageCount(QStringLiteral("carl")), 3);
}

// A line the server sends while the question waits for the user was sent before any DELE: it
// must not pass for DELE 1's reply once the user has said yes.
void TestPlsrCleanTerminal::strayLineAtTheQuestion() {
    ScriptedPop3Server server;
    deletions(loggedIn(server, "+OK 2 20").pause(100).send("+OK stray"), 2)
        .expectLine("QUIT")
        .send("+OK")
        .closeNormally();
    QVERIFY(server.listen());
    const QString passwordFile = home_.filePath(QStringLiteral("pw"));
    {
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kScriptedPassword + '\n');
    }
    TerminalRun run(scriptedOptions(server, passwordFile) << QStringLiteral("bob@127.0.0.1"), home_.path());
    QVERIFY2(run.waitFor("[y/N] "), run.seen().constData());
    QVERIFY(
        QTest::qWaitFor([&] { return server.received().contains("STAT") && server.sessionCount() == 1; }));
    QTest::qWait(400); // the stray line has come meanwhile
    run.type("y\r");
    QCOMPARE(run.finish(), 5);
    QVERIFY2(run.seen().contains("Unexpected reply from server !!"), run.seen().constData());
    QVERIFY2(!server.received().contains("DELE"), server.received().constData());
}

QTEST_GUILESS_MAIN(TestPlsrCleanTerminal)
#include "tst_plsrclean_terminal.moc"
