// Gmail's Trash under a localised name, through the real socket component, plain and TLS: found
// by its \Trash attribute with LIST (SPECIAL-USE), its name sent back exactly as the server wrote
// it (modified UTF-7) and shown decoded; a name that could break the command it goes back in is
// not taken, and nothing is moved.

#include "e2e/CleanRig.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// The commands received that hold `text`, without their tags.
QByteArrayList holding(const ScriptedImapServer& server, const QByteArray& text) {
    QByteArrayList found;
    for (const QByteArray& line : server.commands())
        if (line.contains(text))
            found << line.mid(line.indexOf(' ') + 1);
    return found;
}

} // namespace

class TestImapTrashNameScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void trashByItsAttribute_data();
    void trashByItsAttribute();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestImapTrashNameScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestImapTrashNameScripted::trashByItsAttribute_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("trash"); // as the server writes it
    QTest::addColumn<QString>("shown");    // the Trash emptied, as the end tells it; empty: none
    for (const bool tls : {false, true}) {
        const QByteArray way = tls ? "TLS, " : "plain, ";
        QTest::newRow(way + "French")
            << tls << QByteArray("[Gmail]/Corbeille") << QStringLiteral("[Gmail]/Corbeille");
        QTest::newRow(way + "accented, in modified UTF-7")
            << tls << QByteArray("[Gmail]/&AMk-l&AOk-ments supprim&AOk-s")
            << QStringLiteral("[Gmail]/Éléments supprimés");
        QTest::newRow(way + "a line end and a command in the name")
            << tls << QByteArray("[Gmail]/Bin\r\np9 DELETE INBOX") << QString();
    }
}

void TestImapTrashNameScripted::trashByItsAttribute() {
    QFETCH(bool, tls);
    QFETCH(QByteArray, trash);
    QFETCH(QString, shown);
    ScriptedImapServer server;
    server.nameTrash(trash);
    server.addMessages(3);
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    QVERIFY(server.listen());
    CleanRig r(QStringLiteral("%1://bob@127.0.0.1:%2")
                   .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                   .arg(server.port()),
               QStringLiteral("secret"), 110, false);
    r.state.Rounds = RoundsMode::Off;
    r.state.Security = tls ? SecurityMode::Auto : SecurityMode::None;
    r.state.CAFile = certs_.caFile();
    r.socket.setReplyTimeoutLimit(3000);
    QVERIFY(r.clean());

    QCOMPARE(holding(server, "LIST"), QByteArrayList{"LIST (SPECIAL-USE) \"\" \"*\""});
    QCOMPARE(r.window.outcomes.size(), 1);
    const CleanOutcome& o = r.window.outcomes[0];
    if (shown.isEmpty()) {
        // No Trash to move to: nothing moved, nothing archived, nothing deleted.
        QCOMPARE(o.end, CleanEnd::UnexpectedReply);
        QCOMPARE(server.count(ScriptedImapServer::Inbox), 3);
        QCOMPARE(server.allMail(), 3);
        QCOMPARE(holding(server, "MOVE"), QByteArrayList());
        return;
    }
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.emptiedFolder, shown);
    QVERIFY2(r.window.statusTexts().filter(QStringLiteral("Moving message(s) to ") + shown).size() > 0,
             qPrintable(r.window.statusTexts().join(u'\n')));
    QCOMPARE(holding(server, "MOVE"), QByteArrayList{"UID MOVE 1:3 \"" + trash + '"'});
    QCOMPARE(server.count(trash), 0);
    QCOMPARE(server.allMail(), 0);
}

QTEST_GUILESS_MAIN(TestImapTrashNameScripted)
#include "tst_imap_trashname_scripted.moc"
