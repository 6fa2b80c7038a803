// A clean over IMAP against our server with Gmail's behaviour, through the real socket component,
// plain and TLS: since an expunge in INBOX only archives there, the messages are moved to the
// Trash ("[Gmail]/Bin") and expunged from it, only those moved, and the ending says so; a clean
// of messages chosen by a filter removes those and no other, in one session or in batches; so
// does the whole folder in batches; a "[THROTTLED]" answer to any command is waited out and told,
// and the command goes again with what was pipelined behind it; a server at its connection limit
// deletes nothing.

#include "clean/MessageFilter.h"
#include "clean/imap/ImapUidSet.h"
#include "e2e/ChosenRig.h"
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
    void chosenByAFilterOnlyTheyGo_data();
    void chosenByAFilterOnlyTheyGo();
    void theWholeFolderInBatches();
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
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted.\nThe deleted "
                                          "message(s) were also removed from [Gmail]/Bin."});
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

namespace {

const QString AlsoFromTheBin = QStringLiteral("\nThe deleted message(s) were also removed from [Gmail]/Bin.");

// The sessions a clean ran (each logs in once), and the most UIDs one of them moved to the Trash.
struct Sessions {
    int logins = 0;
    std::size_t mostMoved = 0;
};

Sessions sessionsOf(const QByteArrayList& commands) {
    Sessions s;
    std::size_t moved = 0;
    for (const QByteArray& line : commands) {
        const QByteArrayList words = line.split(' ');
        if (words.value(1) == "LOGIN") {
            ++s.logins;
            moved = 0;
        } else if (words.value(1) == "UID" && words.value(2) == "MOVE") {
            moved += parseImapUidSet(words.value(3), 100000).value_or(std::vector<quint32>()).size();
            s.mostMoved = std::max(s.mostMoved, moved);
        }
    }
    return s;
}

} // namespace

void TestImapGmailScripted::chosenByAFilterOnlyTheyGo_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<int>("logins"); // the deleting sessions and the check
    QTest::newRow("plain, one session") << false << 0 << 2;
    QTest::newRow("TLS, one session") << true << 0 << 2;
    QTest::newRow("plain, batches of 2") << false << 2 << 3;
    QTest::newRow("TLS, batches of 2") << true << 2 << 3;
}

void TestImapGmailScripted::chosenByAFilterOnlyTheyGo() {
    QFETCH(bool, tls);
    QFETCH(int, batchSize);
    QFETCH(int, logins);
    ScriptedImapServer server;
    for (const char* subject :
         {"Holiday photos", "Report", "More photos", "Invoice", "Photos again", "Notes"})
        server.addMessage(subject);
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    QVERIFY(server.listen());
    ChosenRig rig(QStringLiteral("%1://bob@127.0.0.1:%2")
                      .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                      .arg(server.port()),
                  QStringLiteral("secret"), 110, tls ? SecurityMode::Auto : SecurityMode::None);
    rig.request.caFile = certs_.caFile();
    rig.request.batchSize = batchSize;
    rig.request.headersNeeded = true;
    MessageFilter filter;
    filter.subjectContains = QStringLiteral("photos");
    rig.window.choose = [&filter](const MessageList& list) {
        QList<qint32> numbers;
        for (const std::size_t i : selectMessages(list, filter, QDateTime::currentDateTimeUtc()))
            numbers << list[i].number;
        return std::optional<MessageSet>(MessageSet::of(numbers));
    };
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.removed, 3);
    QCOMPARE(o.chosenLeft, 0);
    QCOMPARE(o.emptiedFolder, QStringLiteral("[Gmail]/Bin"));
    QCOMPARE(rig.window.boxes, QStringList{"information 3 message(s) have been deleted." + AlsoFromTheBin});
    QCOMPARE(server.subjects(ScriptedImapServer::Inbox), (QByteArrayList{"Report", "Invoice", "Notes"}));
    QCOMPARE(server.count(ScriptedImapServer::Trash), 0);
    QCOMPARE(server.allMail(), 3); // the chosen ones gone for good, not archived
    const Sessions sessions = sessionsOf(server.commands());
    QCOMPARE(sessions.logins, logins);
    QCOMPARE(sessions.mostMoved, std::size_t(batchSize > 0 ? batchSize : 3));
}

// Five messages in batches of two: three sessions, each of at most two, then the check; the end
// counts all five, and says they went through the Trash.
void TestImapGmailScripted::theWholeFolderInBatches() {
    ScriptedImapServer server;
    server.addMessages(5);
    const auto r = rig(server, false);
    QVERIFY(r);
    r->state.Rounds = RoundsMode::Auto;
    r->state.BatchSize = 2;
    r->instantWaits();
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    const CleanOutcome& o = r->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 3);
    QCOMPARE(o.removed, 5);
    QCOMPARE(o.emptiedFolder, QStringLiteral("[Gmail]/Bin"));
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted." + AlsoFromTheBin});
    QCOMPARE(server.allMail(), 0);
    const Sessions sessions = sessionsOf(server.commands());
    QCOMPARE(sessions.logins, 4);
    QCOMPARE(sessions.mostMoved, std::size_t(2));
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
