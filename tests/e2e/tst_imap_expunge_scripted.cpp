// A clean over IMAP through the real socket component, plain and TLS, against our server when the
// folder holds a message another client marked \Deleted, one that arrived after the clean counted
// the folder: with UIDPLUS only our UIDs are expunged;
// without it a plain EXPUNGE would take that message along, so it goes only when no other message
// is marked, and otherwise our marks are taken back and nothing is deleted.

#include "clean/BoxTexts.h"
#include "e2e/CleanRig.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestImapExpungeScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheChosenAreRemoved_data();
    void onlyTheChosenAreRemoved();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestImapExpungeScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestImapExpungeScripted::onlyTheChosenAreRemoved_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("uidplus");
    QTest::addColumn<bool>("gmail");
    // Where another client marked a message the clean did not choose; empty: none.
    QTest::addColumn<QByteArray>("markedIn");
    QTest::addColumn<int>("deleted");        // of our five
    QTest::addColumn<QByteArray>("expunge"); // the expunge command sent; empty: none
    QTest::addColumn<QString>("box");
    const QByteArray inbox = ScriptedImapServer::Inbox;
    const QString allDeleted = QStringLiteral("information All message(s) have been deleted.");
    const QString othersMarked = QStringLiteral("error 5 of 5 message(s) could not be deleted !!\n") +
                                 QString::fromLatin1(box::OthersMarkedForDeletion);
    QTest::newRow("plain, no UIDPLUS, only ours marked")
        << false << false << false << QByteArray() << 5 << QByteArray("EXPUNGE") << allDeleted;
    QTest::newRow("plain, no UIDPLUS, another's mark")
        << false << false << false << inbox << 0 << QByteArray() << othersMarked;
    QTest::newRow("TLS, no UIDPLUS, another's mark")
        << true << false << false << inbox << 0 << QByteArray() << othersMarked;
    QTest::newRow("TLS, UIDPLUS, another's mark")
        << true << true << false << inbox << 5 << QByteArray("UID EXPUNGE") << allDeleted;
    // At Gmail the expunge runs in the Bin, after the moves: the same rule holds there.
    QTest::newRow("plain, Gmail without UIDPLUS, another's mark in the Bin")
        << false << false << true << ScriptedImapServer::Trash << 0 << QByteArray() << othersMarked;
}

void TestImapExpungeScripted::onlyTheChosenAreRemoved() {
    QFETCH(bool, tls);
    QFETCH(bool, uidplus);
    QFETCH(bool, gmail);
    QFETCH(QByteArray, markedIn);
    QFETCH(int, deleted);
    QFETCH(QByteArray, expunge);
    ScriptedImapServer server;
    if (!gmail)
        server.speakPlainImap();
    if (!uidplus)
        server.withoutUidplus();
    server.addMessages(5);
    if (markedIn == ScriptedImapServer::Inbox)
        server.markedArrivalAfterSearch(); // in the folder, but not counted: a whole-folder clean's own
    else if (!markedIn.isEmpty())
        server.addMessageMarkedElsewhere(markedIn);
    const int others = markedIn.isEmpty() ? 0 : 1;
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

    QCOMPARE(r.window.outcomes.size(), 1);
    const CleanOutcome& o = r.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, deleted);
    QCOMPARE(o.refused, 5 - deleted);
    QTEST(r.window.boxes.join(u'\n'), "box");
    // The other client's message is there still, marked as that client left it; none of ours is.
    QCOMPARE(server.allMail(), 5 - deleted + others);
    QCOMPARE(server.marked(ScriptedImapServer::Inbox) + server.marked(ScriptedImapServer::Trash), others);
    QByteArrayList expunges;
    for (const QByteArray& line : server.commands())
        if (line.contains("EXPUNGE"))
            expunges << line.mid(line.indexOf(' ') + 1); // without the tag
    if (expunge.isEmpty())
        QCOMPARE(expunges, QByteArrayList());
    else
        QVERIFY2(expunges.size() == 1 && expunges[0].startsWith(expunge + (uidplus ? " " : "")),
                 expunges.join(" | ").constData());
}

QTEST_GUILESS_MAIN(TestImapExpungeScripted)
#include "tst_imap_expunge_scripted.moc"
