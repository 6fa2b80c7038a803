// A clean over IMAP against our server with Gmail's behaviour, through the real socket component,
// plain and TLS: since an expunge in INBOX only archives there, the messages are moved to the
// Trash ("[Gmail]/Bin") and expunged from it, only those moved; a "[THROTTLED]" answer to any
// command is waited out and told, and the command goes again with what was pipelined behind it; a
// server at its connection limit deletes nothing.

#include "e2e/CleanRig.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestImapGmailScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void deletedForGood_data();
    void deletedForGood();
    void throttledIsWaitedOutAndTold_data();
    void throttledIsWaitedOutAndTold();
    void atTheConnectionLimitNothingIsDeleted();

private:
    std::unique_ptr<CleanRig> rig(ScriptedImapServer& server, bool tls);

    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestImapGmailScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

std::unique_ptr<CleanRig> TestImapGmailScripted::rig(ScriptedImapServer& server, bool tls) {
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    if (!server.listen())
        return nullptr;
    auto r = std::make_unique<CleanRig>(QStringLiteral("%1://bob@127.0.0.1:%2")
                                            .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                                            .arg(server.port()),
                                        QStringLiteral("secret"), 110, false);
    r->state.Rounds = RoundsMode::Off;
    r->state.Security = tls ? SecurityMode::Auto : SecurityMode::None;
    r->state.CAFile = certs_.caFile();
    r->socket.setReplyTimeoutLimit(3000);
    return r;
}

void TestImapGmailScripted::deletedForGood_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("messages");
    QTest::newRow("plain, 2,500") << false << 2500;
    QTest::newRow("TLS, three") << true << 3;
}

void TestImapGmailScripted::deletedForGood() {
    QFETCH(bool, tls);
    QFETCH(int, messages);
    ScriptedImapServer server;
    server.addMessages(messages);
    const auto r = rig(server, tls);
    QVERIFY(r);
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    const CleanOutcome& o = r->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, messages);
    QCOMPARE(o.refused, 0);
    QCOMPARE(o.emptiedFolder, QStringLiteral("[Gmail]/Bin"));
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(server.count(ScriptedImapServer::Inbox), 0);
    QCOMPARE(server.count(ScriptedImapServer::Trash), 0);
    QCOMPARE(server.allMail(), 0); // not archived: gone
    // No expunge ever ran in INBOX: there it would only have archived.
    bool inTrash = false;
    for (const QByteArray& line : server.commands()) {
        if (line.contains("SELECT \"[Gmail]/Bin\""))
            inTrash = true;
        QVERIFY2(inTrash || !line.contains("EXPUNGE"), line.constData());
    }
}

void TestImapGmailScripted::throttledIsWaitedOutAndTold_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("tls");
    // The login carries SELECT and UID SEARCH in its write; SELECT carries the search.
    QTest::newRow("LOGIN, plain") << QByteArray("LOGIN") << false;
    QTest::newRow("SELECT, TLS") << QByteArray("SELECT") << true;
    QTest::newRow("UID SEARCH, plain") << QByteArray("UID SEARCH") << false;
    QTest::newRow("LIST, TLS") << QByteArray("LIST") << true;
    QTest::newRow("UID MOVE, plain") << QByteArray("UID MOVE") << false;
    QTest::newRow("UID EXPUNGE in the Trash, TLS") << QByteArray("UID EXPUNGE") << true;
}

void TestImapGmailScripted::throttledIsWaitedOutAndTold() {
    QFETCH(QByteArray, command);
    QFETCH(bool, tls);
    ScriptedImapServer server;
    server.addMessages(5);
    server.throttle(command, 1);
    const auto r = rig(server, tls);
    QVERIFY(r);
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r->window.outcomes[0].marked, 5);
    QVERIFY(r->window.statusTexts().contains(QStringLiteral("The server asks to slow down: waiting 1 s")));
    QCOMPARE(server.allMail(), 0);
    QCOMPARE(server.count(ScriptedImapServer::Trash), 0);
}

void TestImapGmailScripted::atTheConnectionLimitNothingIsDeleted() {
    ScriptedImapServer server;
    server.addMessages(3);
    const auto r = rig(server, false);
    QVERIFY(r);
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < ScriptedImapServer::MaxConnections; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        others.back()->connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(others.back()->waitForConnected(2000));
    }
    QTest::qWait(100); // the server has taken them all
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::ServerFailureTemporary);
    QCOMPARE(server.connectionsRefused(), 1);
    QCOMPARE(server.allMail(), 3);
    QCOMPARE(server.count(ScriptedImapServer::Inbox), 3);
}

QTEST_GUILESS_MAIN(TestImapGmailScripted)
#include "tst_imap_gmail_scripted.moc"
