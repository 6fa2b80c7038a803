// The login refused, by the server or before the words leave: which commands went out (the
// password never after a refused user, never with a line break in it), the one box, and how the
// window is left.

#include "clean/CleanFixture.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestLoginRefusals : public QObject {
    Q_OBJECT
private slots:
    void loginRefusals_data();
    void loginRefusals();
};

void TestLoginRefusals::loginRefusals_data() {
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("userNow");     // POPUser once the clean has started; empty: as typed
    QTest::addColumn<QString>("passwordNow"); // the password field once the clean has started
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<CleanEnd>("end");

    const QByteArray greeting = "+OK ready\r\n";
    const QByteArray heloRefused = "-ERR Unknown command.\r\n";
    const QByteArray plainRefused = "-ERR [AUTH] Plaintext authentication disallowed.\r\n";
    QTest::newRow("wrong password") << QByteArrayList{greeting, heloRefused, "+OK\r\n",
                                                      "-ERR [AUTH] Authentication failed.\r\n"}
                                    << ""
                                    << " secret " << QStringList{"HELO bob", "USER bob", "PASS secret"}
                                    << "error Invalid password\n-ERR [AUTH] Authentication failed."
                                    << "" << true << CleanEnd::PasswordRefused;
    // Without a response code the server's words are all that tells a wrong password from a
    // server that cannot serve the mailbox (solid-pop3d's answer to a mailbox too large for it).
    QTest::newRow("password refused without a code: the server's words on the second line")
        << QByteArrayList{greeting, heloRefused, "+OK\r\n", "-ERR no memory available\r\n"} << ""
        << " secret " << QStringList{"HELO bob", "USER bob", "PASS secret"}
        << "error Invalid password\n-ERR no memory available"
        << "" << true << CleanEnd::PasswordRefused;
    QTest::newRow("user refused: no password sent")
        << QByteArrayList{greeting, heloRefused, plainRefused} << ""
        << " secret " << QStringList{"HELO bob", "USER bob"}
        << "error Invalid POP3 account !!\n-ERR [AUTH] Plaintext authentication disallowed."
        << "-ERR [AUTH] Plaintext authentication disallowed." << false << CleanEnd::UserRefused;
    // A password pasted into the field while the program connects is read only when PASS goes out.
    QTest::newRow("password given CR LF after the click")
        << QByteArrayList{greeting, heloRefused, "+OK\r\n"} << ""
        << "pw\r\nDELE 1\r\nQUIT" << QStringList{"HELO bob", "USER bob"} << "error Invalid password"
        << "" << true << CleanEnd::Rejected;
    QTest::newRow("password given LF after the click")
        << QByteArrayList{greeting, heloRefused, "+OK\r\n"} << ""
        << "pw\nQUIT" << QStringList{"HELO bob", "USER bob"} << "error Invalid password"
        << "" << true << CleanEnd::Rejected;
    QTest::newRow("password given NUL after the click")
        << QByteArrayList{greeting, heloRefused, "+OK\r\n"} << "" << QStringLiteral("pw") + QChar(u'\0') + "x"
        << QStringList{"HELO bob", "USER bob"} << "error Invalid password"
        << "" << true << CleanEnd::Rejected;
    // A response code says the account is right and the mailbox is not to be had now: the
    // reply goes on the box's second line, as the status line shows it, and the password field
    // keeps its text without the focus.
    const QByteArrayList userOk{greeting, heloRefused, "+OK\r\n"};
    const QStringList bothSent{"HELO bob", "USER bob", "PASS secret"};
    QTest::newRow("in use")
        << userOk + QByteArrayList{"-ERR [IN-USE] mailbox locked\r\n"} << ""
        << " secret " << bothSent
        << "error The mailbox is in use by another program !!\n-ERR [IN-USE] mailbox locked"
        << "-ERR [IN-USE] mailbox locked" << false << CleanEnd::MailboxInUse;
    QTest::newRow("login delay")
        << userOk + QByteArrayList{"-ERR [LOGIN-DELAY] wait 15 minutes\r\n"} << ""
        << " secret " << bothSent
        << "error The server asks to wait before logging in again !!\n-ERR [LOGIN-DELAY] wait 15 minutes"
        << "-ERR [LOGIN-DELAY] wait 15 minutes" << false << CleanEnd::LoginDelay;
    QTest::newRow("temporary failure, control characters shown as the status line shows them")
        << userOk + QByteArrayList{"-ERR [SYS/TEMP] \x1b[2Jno maildir\r\n"} << ""
        << " secret " << bothSent
        << QStringLiteral(
               "error The server could not open the mailbox !!\n-ERR [SYS/TEMP] \uFFFD[2Jno maildir")
        << QStringLiteral("-ERR [SYS/TEMP] \uFFFD[2Jno maildir") << false << CleanEnd::ServerFailureTemporary;
    QTest::newRow("permanent failure")
        << userOk + QByteArrayList{"-ERR [SYS/PERM] mailbox corrupt\r\n"} << ""
        << " secret " << bothSent
        << "error The server could not open the mailbox !!\n-ERR [SYS/PERM] mailbox corrupt"
        << "-ERR [SYS/PERM] mailbox corrupt" << false << CleanEnd::ServerFailurePermanent;
    // Some servers say it as soon as they hear the user: the password is not sent then either.
    QTest::newRow("in use, told after USER")
        << QByteArrayList{greeting, heloRefused, "-ERR [IN-USE] locked\r\n"} << ""
        << " secret " << QStringList{"HELO bob", "USER bob"}
        << "error The mailbox is in use by another program !!\n-ERR [IN-USE] locked"
        << "-ERR [IN-USE] locked" << false << CleanEnd::MailboxInUse;
    QTest::newRow("user given a line break by a front end")
        << QByteArrayList{greeting} << "bob\r\nDELE 1"
        << " secret " << QStringList{} << "error Invalid POP3 account !!"
        << "" << false << CleanEnd::Rejected;
}

void TestLoginRefusals::loginRefusals() {
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, userNow);
    QFETCH(QString, passwordNow);
    QFETCH(QStringList, commands);
    QFETCH(QString, box);
    QFETCH(QString, status);
    QFETCH(bool, focus);
    QFETCH(CleanEnd, end);

    CleanFixture f;
    f.startConnected();
    if (!userNow.isEmpty())
        f.state.POPUser = userNow;
    f.window.password = passwordNow;
    f.play(replies);

    QCOMPARE(f.connection.commands(), commands);
    QCOMPARE(f.window.boxes, QStringList{box});
    const qsizetype at = f.window.log.indexOf(box);
    QStringList after{"enable 1"};
    if (status.isEmpty())
        after << "clear";
    if (focus)
        after << "focus password";
    QCOMPARE(f.window.log.mid(at + 1), after);
    QCOMPARE(f.window.status, status);
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, end);
    // The password never reaches the status line.
    for (const QString& text : f.window.statusTexts())
        QVERIFY(!text.contains(QLatin1String("secret")) && !text.contains(QLatin1String("pw")));
}

QTEST_APPLESS_MAIN(TestLoginRefusals)
#include "tst_loginrefusals.moc"
