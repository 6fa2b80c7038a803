// The IMAP dialogue against a server played byte by byte: which port and protocol a clean takes,
// that nothing is deleted on a reply the dialogue cannot trust, and how the deletions go out
// (chunks of UIDs, pipelined, UID EXPUNGE, or EXPUNGE only when no other message is marked).
// What depends on how bytes arrive is tested over the real socket (tests/e2e/tst_imap_*).

#include "clean/CleanFixture.h"
#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapUidSet.h"

#include <QSet>
#include <QTest>
#include <numeric>

using namespace plsr;
using namespace plsr::test;

namespace {

// Every line the client sent, without its line end.
QStringList sentLines(const FakeConnection& c) {
    QStringList lines;
    for (const QByteArray& b : c.sent)
        for (const QByteArray& l : b.split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l).remove(u'\r');
    return lines;
}

QByteArray tagOfLast(const FakeConnection& c) {
    const QStringList lines = sentLines(c);
    return lines.isEmpty() ? QByteArray() : lines.last().section(u' ', 0, 0).toUtf8();
}

// Answers the last command sent with `status`, after the untagged lines.
void answer(CleanFixture& f, const QByteArray& untagged, const QByteArray& status = "OK done") {
    f.serverSays(untagged + tagOfLast(f.connection) + ' ' + status + "\r\n");
}

const QByteArray kGreeting = "* OK [CAPABILITY IMAP4rev1 UIDPLUS AUTH=PLAIN] ready\r\n";

// The login's answer, then SELECT's with `validity`, as the server answers the one write of
// LOGIN (p1), SELECT (p2) and UID SEARCH ALL (p3).
void loggedInAndSelected(CleanFixture& f, const QByteArray& capabilities = "IMAP4rev1 UIDPLUS",
                         const QByteArray& validity = "77") {
    f.serverSays("p1 OK [CAPABILITY " + capabilities + "] Logged in\r\n");
    f.serverSays("* 3 EXISTS\r\n* OK [UIDVALIDITY " + validity + "] ok\r\np2 OK [READ-WRITE] selected\r\n");
}

// Up to the folder's UIDs, with `uids` found by UID SEARCH ALL.
void loggedInAndSearched(CleanFixture& f, const QByteArray& greeting, const QByteArray& uids,
                         const QByteArray& capabilities = "IMAP4rev1 UIDPLUS") {
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(greeting);
    loggedInAndSelected(f, capabilities);
    f.serverSays("* SEARCH" + uids + "\r\np3 OK done\r\n");
}

// The UIDs from `first`, `count` of them, as a set with commas.
QString setOf(const std::vector<quint32>& uids, std::size_t first, std::size_t count) {
    QStringList parts;
    for (std::size_t i = first; i < first + count; ++i)
        parts << QString::number(uids[i]);
    return parts.join(u',');
}

// 1, 3, 5, ...: every UID a run of its own.
std::vector<quint32> oddUids(std::size_t count) {
    std::vector<quint32> uids;
    for (std::size_t k = 0; k < count; ++k)
        uids.push_back(quint32(2 * k + 1));
    return uids;
}

// What the server says, and the lines the client sends in answer to it.
struct Exchange {
    QByteArray reply; // "close": the server closes the connection
    QStringList sent;
};
using Exchanges = QList<Exchange>;

bool anyStore(const QStringList& lines) {
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.contains(u"STORE"); });
}

} // namespace

Q_DECLARE_METATYPE(Exchanges)
Q_DECLARE_METATYPE(std::vector<quint32>)

class TestImapDialogue : public QObject {
    Q_OBJECT
private slots:
    void portAndProtocol_data();
    void portAndProtocol();
    void wholeFolderInPipelinedChunks_data();
    void wholeFolderInPipelinedChunks();
    void capabilitiesAfterLoginDecideTheExpunge();
    void loginPipelinedWithSelectAndSearch_data();
    void loginPipelinedWithSelectAndSearch();
    void throttledCommandsGoAgain_data();
    void throttledCommandsGoAgain();
    void everyWaitKeepsTheRequestsDeadline();
    void expungeRemovesOursOnly_data();
    void expungeRemovesOursOnly();
    void refusedChunkIsTold();
    void aBatchIsNamedByItsIdsOnlyWhenAllOfItWent_data();
    void aBatchIsNamedByItsIdsOnlyWhenAllOfItWent();
    void throttleWaitsAreBounded();
    void untrustedRepliesDeleteNothing_data();
    void untrustedRepliesDeleteNothing();
    void laterSessionFindsTheChosenByUidValidity_data();
    void laterSessionFindsTheChosenByUidValidity();
    void literalCannotForgeTheLoginReply();
    void dataBeforeTheHandshakeEndsTheClean();
    void passwordNeverInPlainTextBeyondLoopback();
};

void TestImapDialogue::portAndProtocol_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("setting"); // ProtocolChoice
    QTest::addColumn<qint32>("pop3Port");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("tlsFirst");
    QTest::addColumn<bool>("imap");
    const int autoChoice = int(ProtocolChoice::Auto);
    const int imap = int(ProtocolChoice::Imap);
    QTest::newRow("POP3 as it was") << "bob@mailhost" << autoChoice << 110 << 110 << false << false;
    QTest::newRow("imap://") << "imap://bob@mailhost" << autoChoice << 110 << 143 << false << true;
    QTest::newRow("IMAPS:// in capitals")
        << "IMAPS://bob@mailhost" << autoChoice << 110 << 993 << true << true;
    QTest::newRow("Protocol=imap") << "bob@mailhost" << imap << 110 << 143 << false << true;
    QTest::newRow("Protocol=imap, POP3S port set") << "bob@mailhost" << imap << 995 << 993 << true << true;
    QTest::newRow("port in the account wins")
        << "imap://bob@mailhost:1143" << autoChoice << 995 << 1143 << false << true;
    QTest::newRow("pop3 setting, imap:// wins")
        << "imap://bob@mailhost" << int(ProtocolChoice::Pop3) << 110 << 143 << false << true;
}

void TestImapDialogue::portAndProtocol() {
    QFETCH(QString, account);
    QFETCH(int, setting);
    QFETCH(qint32, pop3Port);
    QFETCH(bool, tlsFirst);
    QFETCH(bool, imap);
    CleanFixture f;
    f.state.Security = SecurityMode::Auto;
    f.state.POPPort = pop3Port;
    f.state.Protocol = ProtocolChoice(setting);
    f.window.account = account;
    f.startConnected();
    QTEST(f.connection.port, "port");
    QCOMPARE(f.state.POPUser, QStringLiteral("bob"));
    QCOMPARE(f.state.CleanProtocol == MailProtocol::Imap, imap);
    QCOMPARE(f.connection.tlsStarted, tlsFirst);
    QCOMPARE(f.window.statusTexts().join(u'\n').contains(QStringLiteral(" over IMAP")), imap);
}

void TestImapDialogue::wholeFolderInPipelinedChunks_data() {
    // The folder's UIDs, and the sets their STOREs and expunges name.
    QTest::addColumn<std::vector<quint32>>("uids");
    QTest::addColumn<QStringList>("sets");
    std::vector<quint32> all(100000);
    std::iota(all.begin(), all.end(), 1u);
    QTest::newRow("a whole folder: one set") << all << QStringList{"1:100000"};
    std::vector<quint32> arrived(all.begin(), all.begin() + 2500);
    arrived[1499] = 9000; // 1500 is gone, 9000 came
    std::sort(arrived.begin(), arrived.end());
    QTest::newRow("gaps") << arrived << QStringList{"1:1499,1501:2500,9000"};
    // Every other UID: a run each, 1,000 runs a command.
    std::vector<quint32> odd;
    for (quint32 u = 1; u < 5000; u += 2)
        odd.push_back(u);
    QTest::newRow("runs past the cap")
        << odd << QStringList{setOf(odd, 0, 1000), setOf(odd, 1000, 1000), setOf(odd, 2000, 500)};
    // Ten digits a UID: the line's length binds first (718 UIDs fill 7,897 octets).
    std::vector<quint32> wide;
    for (quint32 k = 0; k < 1000; ++k)
        wide.push_back(4000000000u + 2 * k);
    QTest::newRow("octets past the cap") << wide << QStringList{setOf(wide, 0, 718), setOf(wide, 718, 282)};
}

void TestImapDialogue::wholeFolderInPipelinedChunks() {
    QFETCH(std::vector<quint32>, uids);
    QFETCH(QStringList, sets);
    CleanFixture f(false);
    QByteArray found;
    for (const quint32 u : uids)
        found += ' ' + QByteArray::number(u);
    loggedInAndSearched(f, kGreeting, found);
    const qsizetype n = sets.size();
    // Every chunk's STORE goes out at once, in one write.
    QStringList stores;
    for (qsizetype k = 0; k < n; ++k)
        stores << QStringLiteral("p%1 UID STORE %2 +FLAGS.SILENT (\\Deleted)").arg(4 + k).arg(sets[k]);
    QCOMPARE(sentLines(f.connection).mid(3), stores);
    QCOMPARE(f.connection.sent.size(), 2);
    // No expunge before every STORE is answered, whatever the order of the answers: Dovecot
    // answers an expunge sent behind its STORE "OK" with messages still there.
    for (qsizetype k = n - 1; k >= 0; --k) {
        QCOMPARE(sentLines(f.connection).size(), 3 + n);
        f.serverSays("p" + QByteArray::number(4 + k) + " OK\r\n");
    }
    QStringList expunges;
    for (qsizetype k = 0; k < n; ++k)
        expunges << QStringLiteral("p%1 UID EXPUNGE %2").arg(4 + n + k).arg(sets[k]);
    QCOMPARE(sentLines(f.connection).mid(3 + n), expunges);
    QCOMPARE(f.connection.sent.size(), 3); // in one write
    for (qsizetype k = 0; k < n; ++k) {
        QVERIFY(f.window.outcomes.isEmpty());
        f.serverSays("p" + QByteArray::number(4 + n + k) + " OK done\r\n");
    }
    const QString logout = QStringLiteral("p%1 LOGOUT").arg(4 + 2 * n);
    QCOMPARE(sentLines(f.connection).last(), logout);
    // The expunges' answers made the deletions final: the clean ends without waiting for LOGOUT's,
    // and the close delivers the LOGOUT sent. An answer that comes anyway changes nothing.
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.connectionEnd(), QStringLiteral("deactivate"));
    f.serverSays("* BYE\r\n" + logout.section(u' ', 0, 0).toLatin1() + " BAD bye\r\n");
    f.serverCloses();
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.count, qint32(uids.size()));
    QCOMPARE(o.marked, qint32(uids.size()));
    QVERIFY(o.quitConfirmed);
    QCOMPARE(f.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(f.window.progress.last(), std::pair(qint32(0), qint32(0)));
    QVERIFY(f.window.progress.contains(std::pair(qint32(uids.size()), qint32(uids.size()))));
    // Each STORE and expunge waits longer than a reply: the server changes every message first.
    QVERIFY(*std::max_element(f.connection.deadlines.cbegin(), f.connection.deadlines.cend()) >
            ReplyDeadlineMs);
}

void TestImapDialogue::capabilitiesAfterLoginDecideTheExpunge() {
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays("* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready\r\n");
    f.serverSays("p1 OK Logged in\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p4 CAPABILITY")); // asked again once logged in
    // An untagged list on the way is no answer to CAPABILITY.
    f.serverSays("* OK [UIDVALIDITY 5] ok\r\np2 OK selected\r\n* OK [CAPABILITY IMAP4rev1 UIDPLUS] x\r\n"
                 "* SEARCH 4 7\r\np3 OK\r\n");
    // The search is answered, but the list after the login is not known yet: nothing goes.
    QCOMPARE(sentLines(f.connection).size(), 4);
    f.serverSays("* CAPABILITY IMAP4rev1 IDLE\r\np4 OK\r\n");
    // The deletion starts once, on the later of the two answers.
    QCOMPARE(sentLines(f.connection).mid(4), QStringList{"p5 UID STORE 4,7 +FLAGS.SILENT (\\Deleted)"});
    f.serverSays("p5 OK\r\n");
    // No UIDPLUS in the list after the login: a plain EXPUNGE, once the marked ones are known.
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p6 UID SEARCH DELETED"));
    f.serverSays("* SEARCH 4 7\r\np6 OK\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p7 EXPUNGE"));
}

void TestImapDialogue::loginPipelinedWithSelectAndSearch_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("pipelined");
    QTest::newRow("LOGIN") << kGreeting << R"(p1 LOGIN "bob" "secret")" << true;
    QTest::newRow("AUTHENTICATE PLAIN with SASL-IR")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR] ready\r\n")
        << "p1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=" << true;
    // The server's "+" asks for the response: a line behind it would be taken for it.
    QTest::newRow("AUTHENTICATE PLAIN without SASL-IR")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready\r\n")
        << "p1 AUTHENTICATE PLAIN" << false;
}

void TestImapDialogue::loginPipelinedWithSelectAndSearch() {
    QFETCH(QByteArray, greeting);
    QFETCH(QString, login);
    QFETCH(bool, pipelined);
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(greeting);
    const QStringList behind{"p2 SELECT \"INBOX\"", "p3 UID SEARCH ALL"};
    QCOMPARE(f.connection.sent.size(), 1); // one write
    QCOMPARE(sentLines(f.connection), pipelined ? QStringList{login} + behind : QStringList{login});
    if (!pipelined) {
        f.serverSays("+ \r\n");
        QCOMPARE(sentLines(f.connection).last(), QStringLiteral("AGJvYgBzZWNyZXQ="));
        f.serverSays("p1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n");
        QCOMPARE(sentLines(f.connection).mid(2), behind);
    }
    // Refused, the login leaves what went behind it refused too: nothing else is sent.
    f.serverSays("p1 NO [AUTHENTICATIONFAILED] wrong\r\np2 BAD not logged in\r\np3 BAD not logged in\r\n");
    if (pipelined) {
        QCOMPARE(f.window.outcomes.size(), 1);
        QCOMPARE(f.window.outcomes[0].end, CleanEnd::PasswordRefused);
        QCOMPARE(f.window.boxes, QStringList{"error Invalid password\np1 NO [AUTHENTICATIONFAILED] wrong"});
        QCOMPARE(sentLines(f.connection), QStringList{login} + behind);
    }
}

void TestImapDialogue::throttledCommandsGoAgain_data() {
    // What the server says to the login's write (p1 LOGIN, p2 SELECT, p3 UID SEARCH ALL), what
    // the client sends again after the wait, and the answers to that.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QStringList>("again");
    QTest::addColumn<QByteArray>("answers");
    const QByteArray selected = "* OK [UIDVALIDITY 77] x\r\n";
    QTest::newRow("the login, with what it carried")
        << QByteArray("p1 NO [THROTTLED] slow down\r\np2 BAD no\r\np3 BAD no\r\n")
        << QStringList{R"(p4 LOGIN "bob" "secret")", "p5 SELECT \"INBOX\"", "p6 UID SEARCH ALL"}
        << "p4 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n" + selected + "p5 OK\r\n* SEARCH 1 2\r\np6 OK\r\n";
    QTest::newRow("SELECT, with the search")
        << QByteArray("p1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\np2 NO [THROTTLED] later\r\np3 BAD no\r\n")
        << QStringList{"p4 SELECT \"INBOX\"", "p5 UID SEARCH ALL"}
        << selected + "p4 OK\r\n* SEARCH 1 2\r\np5 OK\r\n";
    QTest::newRow("the search alone")
        << "p1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n" + selected + "p2 OK\r\np3 NO [THROTTLED] later\r\n"
        << QStringList{"p4 UID SEARCH ALL"} << QByteArray("* SEARCH 1 2\r\np4 OK\r\n");
}

void TestImapDialogue::throttledCommandsGoAgain() {
    QFETCH(QByteArray, first);
    QFETCH(QStringList, again);
    QFETCH(QByteArray, answers);
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(kGreeting);
    f.serverSays(first);
    QVERIFY(f.window.outcomes.isEmpty());
    QCOMPARE(f.window.statusTexts().last(), QStringLiteral("The server asks to slow down: waiting 1 s"));
    QCOMPARE(sentLines(f.connection).size(), 3); // nothing until the wait is over
    QTRY_COMPARE_WITH_TIMEOUT(sentLines(f.connection).mid(3), again, 3000);
    f.serverSays(answers);
    // The answers to the commands sent again are the ones that count: the clean goes on.
    QCOMPARE(sentLines(f.connection).last(),
             QStringLiteral("p%1 UID STORE 1:2 +FLAGS.SILENT (\\Deleted)").arg(4 + again.size()));
    QVERIFY(f.window.outcomes.isEmpty());
}

void TestImapDialogue::everyWaitKeepsTheRequestsDeadline() {
    // A request that allows 5 s a reply: the pipelined login, SELECT and search, the chunks and
    // the expunge all wait from it, the ones that change many messages a little longer.
    CleanFixture f(false);
    CleanRequest request;
    request.account = QStringLiteral("imap://bob@mailhost");
    request.credential = [] { return QStringLiteral("secret"); };
    request.security = SecurityMode::None;
    request.confirmation = Confirmation::AlreadyConfirmed;
    request.replyDeadlineMs = 5000;
    f.engine.start(request);
    f.connection.accept();
    f.serverSays(kGreeting);
    QCOMPARE(f.connection.deadlines.last(), 5000);
    f.serverSays("p1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n");
    QCOMPARE(f.connection.deadlines.last(), 5000); // SELECT's
    f.serverSays("* 3000 EXISTS\r\n* OK [UIDVALIDITY 7] x\r\np2 OK\r\n");
    // The search names every message: its answer may take as long as a slow link needs for it.
    QCOMPARE(f.connection.deadlines.last(), int(wholeReplyMs(5000, 3000 * 11)));
    QByteArray found = "* SEARCH";
    for (int u = 1; u <= 3000; ++u)
        found += ' ' + QByteArray::number(u);
    f.serverSays(found + "\r\np3 OK\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p4 UID STORE 1:3000 +FLAGS.SILENT (\\Deleted)"));
    QCOMPARE(f.connection.deadlines.last(), quitDeadlineMs(3000, 5000));
    f.serverSays("p4 OK\r\n");
    QCOMPARE(f.connection.deadlines.last(), quitDeadlineMs(3000, 5000)); // the expunge's
    f.serverSays("p5 OK\r\n");
    QCOMPARE(f.connection.deadlines.last(), 5000); // LOGOUT's
    QVERIFY(std::all_of(f.connection.deadlines.cbegin(), f.connection.deadlines.cend(),
                        [](int ms) { return ms >= 5000 && ms <= quitDeadlineMs(3000, 5000); }));
}

void TestImapDialogue::expungeRemovesOursOnly_data() {
    // 1,200 messages, every other UID, in two chunks of runs; their STOREs are p4 and p5.
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<Exchanges>("exchanges");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<qint32>("marked");
    QTest::addColumn<QStringList>("boxes");
    const std::vector<quint32> odd = oddUids(1200);
    const QByteArray ours = "* SEARCH " + setOf(odd, 0, 1200).replace(u',', u' ').toLatin1() + "\r\n";
    const QStringList unflags{"p7 UID STORE " + setOf(odd, 0, 1000) + " -FLAGS.SILENT (\\Deleted)",
                              "p8 UID STORE " + setOf(odd, 1000, 200) + " -FLAGS.SILENT (\\Deleted)"};
    const QString othersMarked = "error 1200 of 1200 message(s) could not be deleted !!\n" +
                                 QString::fromLatin1(box::OthersMarkedForDeletion);
    QTest::newRow("UIDPLUS: each chunk's own UIDs")
        << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"p4 OK\r\n", {}},
                     {"p5 OK\r\n",
                      {"p6 UID EXPUNGE " + setOf(odd, 0, 1000), "p7 UID EXPUNGE " + setOf(odd, 1000, 200)}},
                     {"p6 OK\r\np7 OK\r\n", {"p8 LOGOUT"}}}
        << CleanEnd::Deleted << 1200 << QStringList{"information All message(s) have been deleted."};
    // Without UIDPLUS nothing goes until every STORE is answered: the search must see all our marks.
    QTest::newRow("no UIDPLUS, only ours marked: expunged")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\n", {}},
                     {"p5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {ours + "p6 OK\r\n", {"p7 EXPUNGE"}},
                     {"* 1 EXPUNGE\r\np7 OK\r\n", {"p8 LOGOUT"}}}
        << CleanEnd::Deleted << 1200 << QStringList{"information All message(s) have been deleted."};
    // A refused expunge ends the clean as a refused STORE does: what it named is told not deleted.
    QTest::newRow("UIDPLUS: an expunge refused")
        << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"p4 OK\r\np5 OK\r\n",
                      {"p6 UID EXPUNGE " + setOf(odd, 0, 1000), "p7 UID EXPUNGE " + setOf(odd, 1000, 200)}},
                     {"p6 OK\r\np7 NO [CANNOT] not now\r\n", {"p8 LOGOUT"}}}
        << CleanEnd::Deleted << 1000 << QStringList{"error 200 of 1200 message(s) could not be deleted !!"};
    QTest::newRow("no UIDPLUS, the expunge refused")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\np5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {ours + "p6 OK\r\n", {"p7 EXPUNGE"}},
                     {"p7 NO [CANNOT] not now\r\n", {"p8 LOGOUT"}}}
        << CleanEnd::Deleted << 0 << QStringList{"error 1200 of 1200 message(s) could not be deleted !!"};
    QTest::newRow("no UIDPLUS, another client's mark: ours taken back")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\np5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {"* SEARCH 1 2 3000\r\n" + ours + "p6 OK\r\n", unflags},
                     {"p7 OK\r\n", {}},
                     {"p8 NO cannot\r\n", {"p9 LOGOUT"}}} // a mark kept is on a chosen message only
        << CleanEnd::Deleted << 0 << QStringList{othersMarked};
    QTest::newRow("no UIDPLUS, search refused: ours taken back")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\np5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {"p6 NO [SERVERBUG] no\r\n", unflags},
                     {"p7 OK\r\np8 OK\r\n", {}}}
        << CleanEnd::UnexpectedReply << 0 << QStringList{"error Unexpected reply from server !!"};
    // Before the EXPUNGE nothing can have gone: a lost connection leaves nothing in doubt.
    QTest::newRow("no UIDPLUS, closed before the expunge")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\np5 OK\r\n", {"p6 UID SEARCH DELETED"}}, {"close", {}}}
        << CleanEnd::ServerClosed << 0 << QStringList{"error Connection closed by server !!"};
    // With UIDPLUS too the STOREs only mark; from the first expunge on, what went is in doubt.
    QTest::newRow("UIDPLUS, closed before the expunges")
        << QByteArray("IMAP4rev1 UIDPLUS") << Exchanges{{"p4 OK\r\n", {}}, {"close", {}}}
        << CleanEnd::ServerClosed << 0 << QStringList{"error Connection closed by server !!"};
    QTest::newRow("UIDPLUS, closed during the expunges")
        << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"p4 OK\r\np5 OK\r\n",
                      {"p6 UID EXPUNGE " + setOf(odd, 0, 1000), "p7 UID EXPUNGE " + setOf(odd, 1000, 200)}},
                     {"close", {}}}
        << CleanEnd::DeletionNotConfirmed << 0 << QStringList{"error Deletion not confirmed by server !!"};
}

void TestImapDialogue::expungeRemovesOursOnly() {
    QFETCH(QByteArray, capabilities);
    QFETCH(Exchanges, exchanges);
    CleanFixture f(false);
    const std::vector<quint32> odd = oddUids(1200);
    loggedInAndSearched(f, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n",
                        ' ' + setOf(odd, 0, 1200).replace(u',', u' ').toLatin1(), capabilities);
    QCOMPARE(sentLines(f.connection).last(),
             "p5 UID STORE " + setOf(odd, 1000, 200) + " +FLAGS.SILENT (\\Deleted)");
    for (const Exchange& e : exchanges) {
        QVERIFY(f.window.outcomes.isEmpty());
        const qsizetype before = sentLines(f.connection).size();
        if (e.reply == "close")
            f.serverCloses();
        else
            f.serverSays(e.reply);
        QCOMPARE(sentLines(f.connection).mid(before), e.sent);
    }
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QTEST(o.end, "end");
    QTEST(o.marked, "marked");
    if (o.end == CleanEnd::Deleted)
        QCOMPARE(o.refused, 1200 - o.marked);
    QTEST(f.window.boxes, "boxes");
    // Ended on the expunges' answers, the close delivers the LOGOUT sent; any other way out
    // closes at once.
    QCOMPARE(f.connectionEnd(),
             o.end == CleanEnd::Deleted ? QStringLiteral("deactivate") : QStringLiteral("close"));
}

void TestImapDialogue::refusedChunkIsTold() {
    CleanFixture f(false);
    const std::vector<quint32> odd = oddUids(1200);
    loggedInAndSearched(f, kGreeting, ' ' + setOf(odd, 0, 1200).replace(u',', u' ').toLatin1());
    f.serverSays("p4 OK\r\np5 NO [CANNOT] flags refused\r\n");
    QCOMPARE(sentLines(f.connection).last(), "p6 UID EXPUNGE " + setOf(odd, 0, 1000)); // none for the refused
    f.serverSays("p6 OK\r\n");
    f.serverSays("p7 OK bye\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(f.window.outcomes[0].marked, 1000);
    QCOMPARE(f.window.outcomes[0].refused, 200);
    QCOMPARE(f.window.boxes, QStringList{"error 200 of 1200 message(s) could not be deleted !!"});
}

// 1,200 messages in batches of 1,100: the session stores and expunges the first 1,100 only. The
// rounds leave out later what it names by id, so it names them only when every one went: a
// refused chunk would otherwise count as removed. Every UID a run of its own, so that the batch
// takes two chunks.
void TestImapDialogue::aBatchIsNamedByItsIdsOnlyWhenAllOfItWent_data() {
    QTest::addColumn<QByteArray>("secondChunk"); // the answer to the second chunk's STORE
    QTest::addColumn<qint32>("marked");
    QTest::addColumn<bool>("named");
    QTest::newRow("all of the batch went") << QByteArray("OK") << 1100 << true;
    QTest::newRow("its second chunk refused") << QByteArray("NO [CANNOT] flags refused") << 1000 << false;
}

void TestImapDialogue::aBatchIsNamedByItsIdsOnlyWhenAllOfItWent() {
    QFETCH(QByteArray, secondChunk);
    QFETCH(qint32, marked);
    QFETCH(bool, named);
    CleanFixture f(false);
    f.state.BatchSize = 1100;
    QByteArray odd;
    for (int u = 1; u <= 2399; u += 2)
        odd += ' ' + QByteArray::number(u);
    loggedInAndSearched(f, kGreeting, odd);
    const QStringList stores = sentLines(f.connection).mid(3);
    QCOMPARE(stores.size(), 2);
    std::vector<quint32> stored;
    for (const QString& line : stores) {
        QVERIFY2(line.contains(u"UID STORE"), qPrintable(line));
        const std::optional<std::vector<quint32>> set =
            parseImapUidSet(line.section(u' ', 3, 3).toLatin1(), 2000);
        QVERIFY(set);
        stored.insert(stored.end(), set->cbegin(), set->cend());
    }
    QCOMPARE(stored.size(), std::size_t(1100));
    QCOMPARE(stored.back(), quint32(2199));
    // The first chunk's STORE taken, the second's as the row says; then every command answered.
    QSet<QString> answered;
    const auto tagOf = [](const QString& line) { return line.section(u' ', 0, 0); };
    for (const QString& line : sentLines(f.connection).mid(0, 3))
        answered.insert(tagOf(line));
    answered.insert(tagOf(stores[0]));
    answered.insert(tagOf(stores[1]));
    f.serverSays(tagOf(stores[0]).toLatin1() + " OK\r\n" + tagOf(stores[1]).toLatin1() + ' ' + secondChunk +
                 "\r\n");
    for (int step = 0; step < 10 && f.window.outcomes.isEmpty(); ++step)
        for (const QString& line : sentLines(f.connection))
            if (!answered.contains(tagOf(line))) {
                answered.insert(tagOf(line));
                f.serverSays((line.contains(u"LOGOUT") ? "* BYE\r\n" : "") + tagOf(line).toLatin1() +
                             " OK\r\n");
            }
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.count, 1200);
    QCOMPARE(o.marked, marked);
    QCOMPARE(o.markedIds.has_value(), named);
    if (named) {
        QCOMPARE(o.markedIds->size(), qsizetype(1100));
        QVERIFY(o.markedIds->contains(QByteArrayView("77.2199")));
        QVERIFY(!o.markedIds->contains(QByteArrayView("77.2201")));
    }
}

void TestImapDialogue::throttleWaitsAreBounded() {
    // Doubling from a second, and a clean that keeps being throttled ends after the last wait.
    QList<int> waits;
    for (int retries = 0; retries < 100; ++retries)
        if (const std::optional<int> w = ImapDialogue::throttleWaitSeconds(retries))
            waits << *w;
    QCOMPARE(waits, QList<int>({1, 2, 4, 8, 16}));
}

void TestImapDialogue::untrustedRepliesDeleteNothing_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArrayList>("afterLogin"); // answers to SELECT (p2), then UID SEARCH (p3)
    QTest::addColumn<CleanEnd>("end");
    QTest::newRow("no UIDVALIDITY") << kGreeting << QByteArrayList{"* 3 EXISTS\r\np2 OK selected\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("read-only") << kGreeting
                               << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\np2 OK [READ-ONLY] selected\r\n"}
                               << CleanEnd::UnexpectedReply;
    QTest::newRow("no such folder") << kGreeting << QByteArrayList{"p2 NO [NONEXISTENT] no folder\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("a tag never sent")
        << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\nzz9 OK selected\r\n"}
        << CleanEnd::UnexpectedReply;
    QTest::newRow("garbage") << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3 oops\r\n"}
                             << CleanEnd::UnexpectedReply;
    QTest::newRow("search refused") << kGreeting
                                    << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\np2 OK selected\r\n",
                                                      "p3 BAD no\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("a line past the cap")
        << kGreeting << QByteArrayList{"* OK " + QByteArray(ImapFramer::MaxLineBytes, 'x')}
        << CleanEnd::UnexpectedReply;
    QTest::newRow("a huge literal announced")
        << kGreeting << QByteArrayList{"* 1 FETCH (BODY[] {999999999})\r\n"} << CleanEnd::UnexpectedReply;
    QTest::newRow("closed before the search is answered")
        << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\np2 OK selected\r\n", "close"}
        << CleanEnd::ServerClosed;
}

void TestImapDialogue::untrustedRepliesDeleteNothing() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArrayList, afterLogin);
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(greeting);
    f.serverSays("p1 OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n");
    for (const QByteArray& reply : afterLogin) {
        if (reply == "close") {
            f.serverCloses();
            break;
        }
        f.serverSays(reply);
    }
    QCOMPARE(f.window.outcomes.size(), 1);
    QTEST(f.window.outcomes[0].end, "end");
    QVERIFY(!anyStore(sentLines(f.connection)));
    QCOMPARE(f.connectionEnd(), QStringLiteral("close"));
}

void TestImapDialogue::laterSessionFindsTheChosenByUidValidity_data() {
    QTest::addColumn<QByteArray>("validity");
    QTest::addColumn<QByteArray>("fetched"); // the FETCH the server answers with; empty: none asked
    QTest::addColumn<QString>("last");
    // 9 is gone; "78.3" names message 3 only while the folder's UIDVALIDITY is 78.
    QTest::newRow("same UIDVALIDITY") << QByteArray("77") << QByteArray("* 2 FETCH (UID 2 RFC822.SIZE 100)")
                                      << "p5 UID STORE 2 +FLAGS.SILENT (\\Deleted)";
    QTest::newRow("UIDVALIDITY changed")
        << QByteArray("78") << QByteArray("* 3 FETCH (UID 3 RFC822.SIZE 100)")
        << "p5 UID STORE 3 +FLAGS.SILENT (\\Deleted)";
    QTest::newRow("another folder altogether") << QByteArray("5") << QByteArray() << "p4 LOGOUT";
    // The UID is there, but its size is another message's: nothing goes.
    QTest::newRow("size changed")
        << QByteArray("77") << QByteArray("* 2 FETCH (UID 2 RFC822.SIZE 101)")
        << "p4 UID FETCH 2 (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (DATE "
           "FROM SUBJECT MESSAGE-ID)])";
}

void TestImapDialogue::laterSessionFindsTheChosenByUidValidity() {
    QFETCH(QByteArray, validity);
    QFETCH(QByteArray, fetched);
    CleanFixture f(false);
    CleanRequest request;
    request.account = QStringLiteral("imap://bob@mailhost");
    request.credential = [] { return QStringLiteral("secret"); };
    request.security = SecurityMode::None;
    request.plan = CleanPlan::Select;
    for (const char* id : {"77.2", "77.9", "78.3", "x.3", "77"})
        request.chosen << MessageIdentity{id, 100, 0, false};
    request.confirmation = Confirmation::AlreadyConfirmed;
    f.engine.start(request);
    f.connection.accept();
    f.serverSays(kGreeting);
    loggedInAndSelected(f, "IMAP4rev1 UIDPLUS", validity);
    f.serverSays("* SEARCH 1 2 3\r\np3 OK\r\n");
    if (!fetched.isEmpty())
        answer(f, fetched + "\r\n");
    QVERIFY(f.window.boxes.isEmpty() || f.window.outcomes.size() == 1); // no one is asked again
    QTEST(sentLines(f.connection).last(), "last");
    if (QTest::currentDataTag() == QByteArray("size changed")) {
        QCOMPARE(f.window.outcomes.size(), 1);
        QCOMPARE(f.window.outcomes[0].end, CleanEnd::IdentityChanged);
        QVERIFY(!anyStore(sentLines(f.connection)));
    }
}

void TestImapDialogue::literalCannotForgeTheLoginReply() {
    // A literal holds any bytes, a tagged "OK" among them: it is data, never the reply.
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(kGreeting);
    const QByteArray fake = "p1 OK [CAPABILITY IMAP4rev1] in\r\n"; // the login's tag
    f.serverSays("* 1 FETCH (BODY[] {" + QByteArray::number(fake.size()) + "}\r\n" + fake + ")\r\n");
    QVERIFY(f.window.outcomes.isEmpty());
    f.serverSays("p1 NO [AUTHENTICATIONFAILED] wrong\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::PasswordRefused);
    // The forged line never shows: the box's second line is the real refusal.
    QCOMPARE(f.window.boxes, QStringList{"error Invalid password\np1 NO [AUTHENTICATIONFAILED] wrong"});
}

void TestImapDialogue::dataBeforeTheHandshakeEndsTheClean() {
    CleanFixture f(false);
    f.state.Security = SecurityMode::StartTls;
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p1 STARTTLS"));
    // An injected reply rides along with the "OK", before any TLS.
    f.serverSays("p1 OK go\r\np2 OK [CAPABILITY IMAP4rev1] Logged in\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SecureConnectionFailed);
    QVERIFY(!f.connection.tlsStarted);
    QCOMPARE(sentLines(f.connection), QStringList{"p1 STARTTLS"});
}

void TestImapDialogue::passwordNeverInPlainTextBeyondLoopback() {
    CleanFixture f(false);
    f.state.Security = SecurityMode::Auto;
    f.connection.peer = QStringLiteral("192.0.2.10");
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SecureConnectionNotOffered);
    QVERIFY(sentLines(f.connection).isEmpty());
}

QTEST_GUILESS_MAIN(TestImapDialogue)
#include "tst_imapdialogue.moc"
