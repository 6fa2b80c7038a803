// The real window on the real socket component against a scripted server that does what real
// servers do and Dovecot will not do on cue: refuse QUIT, and hang up right after refusing the
// password. Each box is answered from the keyboard; what matters is which boxes the user sees.

#include "GuiTestMain.h"
#include "e2e/BoxAnswerer.h"
#include "platform/gui/StatusBar.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "uUtama.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

namespace {

// The window, with every status text it was shown kept in order.
class WatchedForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    QStringList statuses;
    void showStatus(const QString& text) override {
        statuses << text;
        TMainForm::showStatus(text);
    }
};

// The program's window with the server's port in its settings, as a user would set it.
struct RealWindow {
    QTemporaryDir folder;
    CleanState state;
    std::unique_ptr<WatchedForm> form;

    explicit RealWindow(quint16 port, const QByteArray& moreSettings = {}) {
        QFile file(folder.filePath(QStringLiteral("plsr.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write("[settings]\nNeedConfirm=1\nPort=" + QByteArray::number(port) + "\nLastPOP=\n" +
                       moreSettings);
        file.close();
        form = std::make_unique<WatchedForm>(state, folder.path() + u'/');
    }

    bool start(const QString& account, const QString& password) {
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        QTest::keyClicks(form->ePOPAcc, account);
        QTest::keyClicks(form->ePsw, password);
        QTest::mouseClick(form->btnClean, Qt::LeftButton);
        return true;
    }
};

// A server that knows no CAPA, so that the default settings go on in plain text.
ScriptedPop3Server& login(ScriptedPop3Server& server) {
    return server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("HELO carol")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS pw");
}

// Two messages, both deleted, and QUIT answered with quitReply.
void deleteTwoThenQuit(ScriptedPop3Server& server, const QByteArray& quitReply) {
    login(server)
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("STAT")
        .send("+OK 2 20")
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("DELE 2")
        .send("+OK")
        .expectLine("QUIT")
        .send(quitReply)
        .closeNormally();
}

} // namespace

class TestMainWindowScripted : public QObject {
    Q_OBJECT
private slots:
    void quitRefused();
    void hangUpAfterRefusedPassword();
    void lineDuringTheConfirmation();
    void roundsThenKeptMessages();
    void theLastStatusSaysWhatTheCleanDid_data();
    void theLastStatusSaysWhatTheCleanDid();
    void stoppedWhileWaitingToLogInAgain();
    void deletionLogAtTheEnd_data();
    void deletionLogAtTheEnd();
    void deletionLogThatCannotBeOpened();
    void theServerIsNamedBeforeConnecting_data();
    void theServerIsNamedBeforeConnecting();
};

// The status line names the server chosen for an address before anything is sent; a provider
// without POP3 ends there, with its box.
void TestMainWindowScripted::theServerIsNamedBeforeConnecting_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("Gmail")
        << "alice@gmail.com" << QByteArray()
        << "imap.gmail.com:993 over IMAP, TLS, login alice@gmail.com, app password or OAuth2, "
           "from the built-in table (Gmail)"
        << "imap.gmail.com" << QStringList();
    QTest::newRow("Gmail over POP3")
        << "alice@gmail.com" << QByteArray("Protocol=pop3\n")
        << "pop.gmail.com:995, TLS, login alice@gmail.com, app password or OAuth2, from the "
           "built-in table (Gmail); Gmail keeps messages that are not downloaded"
        << "pop.gmail.com" << QStringList();
    QTest::newRow("Gmail over POP3, downloading")
        << "alice@gmail.com" << QByteArray("Protocol=pop3\nDownload=1\n")
        << "pop.gmail.com:995, TLS, login alice@gmail.com, app password or OAuth2, "
           "from the built-in table (Gmail); Gmail may keep the messages, as its web "
           "setting says"
        << "pop.gmail.com" << QStringList();
    QTest::newRow("Zoho")
        << "zed@zoho.com" << QByteArray()
        << "pop.zoho.com:995, TLS, login zed@zoho.com, app password, from the built-in table (Zoho "
           "Mail)"
        << "pop.zoho.com" << QStringList();
    QTest::newRow("iCloud")
        << "ann@icloud.com" << QByteArray()
        << "imap.mail.me.com:993 over IMAP, TLS, login ann, app password, from the built-in "
           "table (iCloud Mail)"
        << "imap.mail.me.com" << QStringList();
    QTest::newRow("iCloud over POP3")
        << "ann@icloud.com" << QByteArray("Protocol=pop3\n") << "iCloud Mail offers no POP3"
        << "" << QStringList{"Error: iCloud Mail offers no POP3 !!"};
}

void TestMainWindowScripted::theServerIsNamedBeforeConnecting() {
    QFETCH(QString, account);
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, boxes);
    // No name is found: nothing is reached, whatever the server chosen.
    net::HostResolver::setProgramDefault(TableResolver::silent());
    const auto restore = qScopeGuard([] { net::HostResolver::setProgramDefault(nullptr); });
    RealWindow w(110, settings);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(account, QStringLiteral("pw")));
    if (!boxes.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen, boxes, 5000);
        QTRY_VERIFY(w.form->btnClean->isEnabled());
    }
    QFETCH(QString, said);
    QFETCH(QString, host);
    // Once typed, and again at the click, before anything is looked up.
    QStringList expected{said};
    if (!host.isEmpty())
        expected << said << QStringLiteral("Finding ") + host << QStringLiteral("Finding ") + host;
    QCOMPARE(w.form->statuses, expected);
    w.form->close();
}

// The settings' deletion log gets the deletions that QUIT confirmed, and nothing else.
void TestMainWindowScripted::deletionLogAtTheEnd_data() {
    QTest::addColumn<QByteArray>("quitReply");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("confirmed") << QByteArray("+OK Logging out.")
                               << QByteArray("\tcarol@127.0.0.1\t2 message(s) deleted\n");
    QTest::newRow("refused") << QByteArray("-ERR Unable to remove the messages.") << QByteArray();
}

void TestMainWindowScripted::deletionLogAtTheEnd() {
    QFETCH(QByteArray, quitReply);
    QFETCH(QByteArray, logged);
    ScriptedPop3Server server;
    deleteTwoThenQuit(server, quitReply);
    QVERIFY(server.listen());

    QTemporaryDir logFolder;
    const QString logPath = logFolder.filePath(QStringLiteral("deleted.log"));
    RealWindow w(server.port(), "Rounds=off\nDeletionLog=" + logPath.toUtf8() + "\n");
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));
    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled(), 20000);
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    if (logged.isEmpty()) {
        QCOMPARE(lines, QByteArray());
    } else {
        // The time first, then what the window adds to it.
        QVERIFY2(lines.endsWith(logged) && lines.count('\n') == 1, lines.constData());
        QVERIFY(
            QDateTime::fromString(QString::fromUtf8(lines.left(lines.indexOf('\t'))), Qt::ISODate).isValid());
    }
    QVERIFY(!lines.contains("pw\t") && !lines.contains("\tpw"));
}

// A log that cannot be written stops the clean before anything is sent: not even a connection.
void TestMainWindowScripted::deletionLogThatCannotBeOpened() {
    ScriptedPop3Server server;
    server.send("+OK ready").closeNormally();
    QVERIFY(server.listen());
    QTemporaryDir logFolder; // a folder is no file to append to
    RealWindow w(server.port(), "Rounds=off\nDeletionLog=" + logFolder.path().toUtf8() + "\n");
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QVERIFY2(answerer.seen.constFirst().startsWith(
                 QStringLiteral("Error: The deletion log cannot be opened !!\n") + logFolder.path() + u':'),
             qPrintable(answerer.seen.constFirst()));
    QVERIFY(w.form->btnClean->isEnabled());
    QTest::qWait(200);
    QCOMPARE(server.sessionCount(), 0);
}

void TestMainWindowScripted::quitRefused() {
    ScriptedPop3Server server;
    deleteTwoThenQuit(server, "-ERR [SYS/TEMP] Unable to remove the messages.");
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return); // "&Yes" to the question, "OK" to the rest
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));

    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled(), 20000);
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen, QStringList({"Confirm: Are you sure to empty 'carol' mailbox ?",
                                         "Error: Deletion not confirmed by server !!"}));
    QCOMPARE(w.form->sbStatus->panelText(), QStringLiteral("-ERR [SYS/TEMP] Unable to remove the messages."));
}

void TestMainWindowScripted::hangUpAfterRefusedPassword() {
    ScriptedPop3Server server;
    login(server).send("-ERR [AUTH] Authentication failed.").closeNormally();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    // The box stays open until the server has hung up and the window has had time to hear it.
    BoxAnswerer answerer(Qt::Key_Return, 500);
    answerer.readyToAnswer = [&] { return server.scriptEnded(); };
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));

    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled(), 20000);
    QTest::qWait(200); // a second box would be on its way by now
    QCOMPARE(answerer.seen, QStringList{"Error: Invalid password\n-ERR [AUTH] Authentication failed."});
    // The field that has the focus when the window is active again (the click gave it to the button).
    QCOMPARE(w.form->focusWidget(), w.form->ePsw);
    QCOMPARE(w.form->sbStatus->panelText(), QString());
    QCOMPARE(w.state.Step, qint32(AwaitGreeting));
}

// A line the server sends while the question is on screen is no reply to a DELE not sent yet.
// Taken as one, with pipelining, every later reply would move up one and the last DELE's "+OK"
// would pass for QUIT's, which this server refuses.
void TestMainWindowScripted::lineDuringTheConfirmation() {
    ScriptedPop3Server server;
    login(server)
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK")
        .send("PIPELINING")
        .send(".")
        .expectLine("STAT")
        .send("+OK 2 20")
        .pause(200)
        .send("+OK stray")
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("DELE 2")
        .send("+OK")
        .expectLine("QUIT")
        .send("-ERR Unable to remove the messages.")
        .closeNormally();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return, 600); // "&Yes", once the stray line has come
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));

    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled(), 20000);
    QCOMPARE(answerer.seen, QStringList({"Confirm: Are you sure to empty 'carol' mailbox ?",
                                         "Error: Unexpected reply from server !!"}));
    QVERIFY(server.waitForClientClose());
    QVERIFY2(!server.received().contains("DELE"), server.received().constData());
    QCOMPARE(w.form->sbStatus->panelText(), QStringLiteral("+OK stray"));
}

// A server that removes the messages of the first round, and keeps the one of the second: the
// window shows the rounds in its status line and one box, the last.
void TestMainWindowScripted::roundsThenKeptMessages() {
    ScriptedPop3Server server;
    const auto deleting = [&](const QByteArray& stat, int count) {
        login(server).send("+OK Logged in.").expectLine("CAPA").send("-ERR Unknown command.");
        server.expectLine("STAT").send(stat);
        for (int no = 1; no <= count; ++no)
            server.expectLine("DELE " + QByteArray::number(no)).send("+OK");
        server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    };
    const auto checking = [&] {
        login(server).send("+OK Logged in.").expectLine("CAPA").send("+OK").send("UIDL").send(".");
        server.expectLine("STAT").send("+OK 1 30").expectLine("UIDL").send("+OK").send("1 x").send(".");
        server.stall().nextSession();
    };
    // Each check looks again (the first to see that the new message stays, the last after 1, 2 and
    // 4 s to see that the server does keep it).
    deleting("+OK 2 20", 2);
    checking();
    checking();
    deleting("+OK 1 30", 1);
    for (int look = 0; look < 4; ++look)
        checking();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    WatchedForm& form = *w.form;
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));

    QTRY_VERIFY_WITH_TIMEOUT(server.sessionCount() == 8 && form.btnClean->isEnabled(), 30000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to empty 'carol' mailbox ?",
                          "Error: The server accepted the deletions but kept the messages !!\n"
                          "It still has 1 of the messages it was told to delete.\n"
                          "Turn on \"Download each message before deleting it\" under Program, "
                          "Settings: some servers remove only the messages that were downloaded."}));
    QCOMPARE(form.statuses.count(QStringLiteral("Checking the mailbox")), 6);
    QVERIFY(form.statuses.contains(QStringLiteral("Round 2: 1 message(s) detected, total 30 byte(s)")));
    QCOMPARE(form.sbStatus->panelText(), QString());
}

void TestMainWindowScripted::theLastStatusSaysWhatTheCleanDid_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("status");
    // Not the check's "0 message(s) detected, total 0 byte(s)".
    QTest::newRow("checked") << QByteArray() << "2 message(s) deleted; the mailbox is empty";
    QTest::newRow("no check: cleared, as it always was") << QByteArray("Rounds=off\n") << "";
}

void TestMainWindowScripted::theLastStatusSaysWhatTheCleanDid() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, status);
    ScriptedPop3Server server;
    deleteTwoThenQuit(server, "+OK Logging out.");
    if (settings.isEmpty()) {
        server.nextSession();
        login(server).send("+OK Logged in.").expectLine("CAPA").send("-ERR Unknown command.");
        server.expectLine("STAT").send("+OK 0 0").stall();
    }
    QVERIFY(server.listen());

    RealWindow w(server.port(), settings);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));
    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled() && answerer.seen.size() == 2, 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen.last(), QStringLiteral("Information: All message(s) have been deleted."));
    QCOMPARE(w.form->sbStatus->panelText(), status);
}

// The check after a confirmed round finds the mailbox in use: during the wait before the next
// login, Esc stops the clean, and the box says what the round removed.
void TestMainWindowScripted::stoppedWhileWaitingToLogInAgain() {
    ScriptedPop3Server server;
    login(server).send("+OK Logged in.").expectLine("CAPA").send("-ERR Unknown command.");
    server.expectLine("STAT").send("+OK 2 20");
    for (int no = 1; no <= 2; ++no)
        server.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    login(server).send("-ERR [IN-USE] locked").stall();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    WatchedForm& form = *w.form;
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.start(QStringLiteral("carol@127.0.0.1"), QStringLiteral("pw")));

    QTRY_VERIFY_WITH_TIMEOUT(form.statuses.contains(QStringLiteral("Waiting 30 s before logging in again")),
                             20000);
    QVERIFY(!form.btnClean->isEnabled());
    QVERIFY(form.Stop1->isEnabled());
    // The confirmation box has gone: the window is the active one again.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.ePsw, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(form.btnClean->isEnabled() && answerer.seen.size() == 3, 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to empty 'carol' mailbox ?", "Confirm: Stop the clean ?",
                          "Information: The clean was stopped.\n2 message(s) were removed for certain."}));
    QVERIFY(!form.Stop1->isEnabled());
    QCOMPARE(server.sessionCount(), 2);
}

PLSR_GUI_TEST_MAIN(TestMainWindowScripted)
#include "tst_mainwindow_scripted.moc"
