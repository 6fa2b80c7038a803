// Where the provider is known to differ, its boxes say how: a kept mailbox names the download
// and the provider's web setting, an unchecked clean at a provider that keeps messages says they
// may still be there, and a refused password at a provider of app passwords says so. The server
// is the scripted one, reached under the provider's own name.

#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

ScriptedPop3Server& login(ScriptedPop3Server& s, const QByteArray& user,
                          const QByteArray& passReply = "+OK") {
    return s.send("+OK ready")
        .expectLine("HELO " + user)
        .send("-ERR")
        .expectLine("USER " + user)
        .send("+OK")
        .expectLine("PASS pw")
        .send(passReply);
}

ScriptedPop3Server& round(ScriptedPop3Server& s, const QByteArray& user) {
    login(s, user).expectLine("STAT").send("+OK 2 300");
    s.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
    return s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

// A check that finds the mailbox as the round did, to the byte: nothing was removed.
ScriptedPop3Server& unchanged(ScriptedPop3Server& s, const QByteArray& user) {
    login(s, user).expectLine("CAPA").send("+OK").send("USER").send(".");
    return s.expectLine("STAT").send("+OK 2 300").stall().nextSession();
}

const QString Kept = QStringLiteral("error The server accepted the deletions but kept the messages !!\n"
                                    "It still has 2 of the messages it was told to delete.");

} // namespace

class TestProviderGuidance : public QObject {
    Q_OBJECT
private slots:
    void boxes_data();
    void boxes();
};

void TestProviderGuidance::boxes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("rounds");
    QTest::addColumn<QString>("box");
    QTest::newRow("kept at Gmail")
        << "pop.gmail.com" << QByteArray("alice@gmail.com") << "kept" << true
        << Kept + "\nSet Download=1 in plsr.ini: some servers remove only the messages "
                  "that were downloaded.\nAt Gmail, the web setting \"When messages are "
                  "accessed with POP\" must also allow the deletion.";
    QTest::newRow("kept elsewhere") << "pop.example.test" << QByteArray("bob@example.test") << "kept" << true
                                    << Kept + "\nSet Download=1 in plsr.ini: some servers remove only the "
                                              "messages that were downloaded.";
    QTest::newRow("unchecked at Gmail")
        << "pop.gmail.com" << QByteArray("alice@gmail.com") << "deleted" << false
        << "information All message(s) have been deleted.\nNo check followed, and "
           "Gmail keeps messages that are not downloaded: the messages may still be "
           "there.";
    QTest::newRow("unchecked elsewhere") << "pop.example.test" << QByteArray("bob@example.test") << "deleted"
                                         << false << "information All message(s) have been deleted.";
    QTest::newRow("password refused at Yahoo")
        << "pop.mail.yahoo.com" << QByteArray("bob@yahoo.com") << "refused" << true
        << "error Invalid password\n-ERR [AUTH] Authentication failed.\nYahoo Mail takes an app password, "
           "not the account's password: see Help, "
           "Providers Pelsaran knows.";
    QTest::newRow("password refused at Outlook.com")
        << "outlook.office365.com" << QByteArray("bob@outlook.com") << "refused" << true
        << "error Invalid password\n-ERR [AUTH] Authentication failed.\nOutlook.com takes an OAuth2 sign-in, "
           "not the account's password: see "
           "Help, "
           "Providers Pelsaran knows.";
    QTest::newRow("password refused elsewhere")
        << "pop.example.test" << QByteArray("bob@example.test") << "refused" << true
        << "error Invalid password\n-ERR [AUTH] Authentication failed.";
}

void TestProviderGuidance::boxes() {
    QFETCH(QString, host);
    QFETCH(QByteArray, user);
    QFETCH(QString, ending);
    QFETCH(bool, rounds);
    QFETCH(QString, box);
    ScriptedPop3Server server;
    if (ending == QLatin1String("refused")) {
        login(server, user, "-ERR [AUTH] Authentication failed.").closeNormally();
    } else {
        round(server, user);
        // The check, and its looks again after 1, 2 and 4 s.
        for (int look = 0; ending == QLatin1String("kept") && look < 4; ++look)
            unchanged(server, user);
    }
    QVERIFY(server.listen());
    // The provider's server typed with the scripted server's port: its notes apply as they would
    // to the table's choice, which connects to port 995.
    const QString account = QString::fromLatin1(user) + u'@' + host + u':' + QString::number(server.port());
    CleanRig rig(account, QStringLiteral("pw"), server.port(), false);
    rig.state.Security = SecurityMode::None;
    rig.state.Pipelining = PipeliningMode::Off;
    rig.state.Rounds = rounds ? RoundsMode::Auto : RoundsMode::Off;
    rig.socket.setResolver(TableResolver::loopback({host}));
    rig.instantWaits();
    QVERIFY(rig.clean(20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(rig.window.boxes, (QStringList{box}));
}

QTEST_GUILESS_MAIN(TestProviderGuidance)
#include "tst_providerguidance.moc"
