// The IMAP dialogue against a server played byte by byte: which port and protocol a clean takes,
// that nothing is deleted on a reply the dialogue cannot trust, and how the deletions go out
// (chunks of UIDs, pipelined, UID EXPUNGE, or EXPUNGE only when no other message is marked).
// What depends on how bytes arrive is tested over the real socket (tests/e2e/tst_imap_*).

#include "clean/CleanFixture.h"
#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapUidSet.h"

#include <QSet>
#include <QTest>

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

// Up to the folder's UIDs, with `uids` found by UID SEARCH ALL.
void loggedInAndSearched(CleanFixture& f, const QByteArray& greeting, const QByteArray& uids,
                         const QByteArray& capabilities = "IMAP4rev1 UIDPLUS") {
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(greeting);
    answer(f, "", "OK [CAPABILITY " + capabilities + "] Logged in");
    answer(f, "* 3 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n", "OK [READ-WRITE] selected");
    answer(f, "* SEARCH" + uids + "\r\n");
}

QByteArray uidsFrom(int first, int last) {
    QByteArray uids;
    for (int u = first; u <= last; ++u)
        uids += ' ' + QByteArray::number(u);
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

class TestImapDialogue : public QObject {
    Q_OBJECT
private slots:
    void portAndProtocol_data();
    void portAndProtocol();
    void wholeFolderInPipelinedChunks();
    void capabilitiesAfterLoginDecideTheExpunge();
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

void TestImapDialogue::wholeFolderInPipelinedChunks() {
    CleanFixture f(false);
    QByteArray uids;
    for (int u = 1; u <= 2500; ++u)
        uids += ' ' + QByteArray::number(u == 1500 ? 9000 : u); // a gap: 1500 is gone, 9000 came
    loggedInAndSearched(f, kGreeting, uids);
    QStringList lines = sentLines(f.connection);
    // Every chunk's STORE goes out before any answer; a chunk's expunge only once its STORE is
    // answered, never behind it in the same flight.
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"p4 UID STORE 1:1000 +FLAGS.SILENT (\\Deleted)",
                          "p5 UID STORE 1001:1499,1501:2001 +FLAGS.SILENT (\\Deleted)",
                          "p6 UID STORE 2002:2500,9000 +FLAGS.SILENT (\\Deleted)"}));
    f.serverSays("p5 OK\r\n"); // answers may come out of order
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p7 UID EXPUNGE 1001:1499,1501:2001"));
    f.serverSays("p4 OK\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p8 UID EXPUNGE 1:1000"));
    f.serverSays("p6 OK\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p9 UID EXPUNGE 2002:2500,9000"));
    QVERIFY(f.window.outcomes.isEmpty());
    for (int tag = 7; tag <= 9; ++tag)
        f.serverSays("p" + QByteArray::number(tag) + " OK done\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p10 LOGOUT"));
    QVERIFY(f.window.outcomes.isEmpty()); // LOGOUT's answer ends it
    f.serverSays("* BYE\r\np10 OK bye\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.count, 2500);
    QCOMPARE(o.marked, 2500);
    QVERIFY(o.quitConfirmed);
    QCOMPARE(f.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(f.window.progress.last(), std::pair(qint32(0), qint32(0)));
    QVERIFY(f.window.progress.contains(std::pair(qint32(2500), qint32(2500))));
    // Each expunge waits longer than a reply: the server removes its messages before answering.
    QVERIFY(*std::max_element(f.connection.deadlines.cbegin(), f.connection.deadlines.cend()) >
            ReplyDeadlineMs);
}

void TestImapDialogue::capabilitiesAfterLoginDecideTheExpunge() {
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays("* OK [CAPABILITY IMAP4rev1] ready\r\n");
    answer(f, "", "OK Logged in");
    QCOMPARE(sentLines(f.connection).last(),
             tagOfLast(f.connection) + " CAPABILITY"); // asked again once logged in
    answer(f, "* CAPABILITY IMAP4rev1 IDLE\r\n");
    answer(f, "* OK [UIDVALIDITY 5] ok\r\n");
    answer(f, "* SEARCH 4 7\r\n");
    answer(f, "");
    // No UIDPLUS in the list after the login: a plain EXPUNGE, once the marked ones are known.
    QCOMPARE(sentLines(f.connection).last(), tagOfLast(f.connection) + " UID SEARCH DELETED");
    answer(f, "* SEARCH 4 7\r\n");
    QCOMPARE(sentLines(f.connection).last(), tagOfLast(f.connection) + " EXPUNGE");
}

void TestImapDialogue::expungeRemovesOursOnly_data() {
    // 1,200 messages in two chunks; their STOREs are p4 and p5.
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<Exchanges>("exchanges");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<qint32>("marked");
    QTest::addColumn<QStringList>("boxes");
    const QByteArray ours = "* SEARCH" + uidsFrom(1, 1200) + "\r\n";
    const QStringList unflags{"p7 UID STORE 1:1000 -FLAGS.SILENT (\\Deleted)",
                              "p8 UID STORE 1001:1200 -FLAGS.SILENT (\\Deleted)"};
    const QString othersMarked = "error 1200 of 1200 message(s) could not be deleted !!\n" +
                                 QString::fromLatin1(box::OthersMarkedForDeletion);
    QTest::newRow("UIDPLUS: each chunk's own UIDs")
        << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"p4 OK\r\n", {"p6 UID EXPUNGE 1:1000"}},
                     {"p5 OK\r\n", {"p7 UID EXPUNGE 1001:1200"}},
                     {"p6 OK\r\np7 OK\r\n", {"p8 LOGOUT"}},
                     {"p8 OK bye\r\n", {}}}
        << CleanEnd::Deleted << 1200 << QStringList{"information All message(s) have been deleted."};
    // Without UIDPLUS nothing goes until every STORE is answered: the search must see all our marks.
    QTest::newRow("no UIDPLUS, only ours marked: expunged")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\n", {}},
                     {"p5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {ours + "p6 OK\r\n", {"p7 EXPUNGE"}},
                     {"* 1 EXPUNGE\r\np7 OK\r\n", {"p8 LOGOUT"}},
                     {"p8 OK bye\r\n", {}}}
        << CleanEnd::Deleted << 1200 << QStringList{"information All message(s) have been deleted."};
    QTest::newRow("no UIDPLUS, another client's mark: ours taken back")
        << QByteArray("IMAP4rev1")
        << Exchanges{{"p4 OK\r\np5 OK\r\n", {"p6 UID SEARCH DELETED"}},
                     {"* SEARCH 1 2 3000\r\n" + ours + "p6 OK\r\n", unflags},
                     {"p7 OK\r\n", {}},
                     {"p8 NO cannot\r\n", {"p9 LOGOUT"}}, // a mark kept is on a chosen message only
                     {"p9 OK bye\r\n", {}}}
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
}

void TestImapDialogue::expungeRemovesOursOnly() {
    QFETCH(QByteArray, capabilities);
    QFETCH(Exchanges, exchanges);
    CleanFixture f(false);
    loggedInAndSearched(f, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n", uidsFrom(1, 1200),
                        capabilities);
    QCOMPARE(sentLines(f.connection).last(),
             QStringLiteral("p5 UID STORE 1001:1200 +FLAGS.SILENT (\\Deleted)"));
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
}

void TestImapDialogue::refusedChunkIsTold() {
    CleanFixture f(false);
    QByteArray uids;
    for (int u = 1; u <= 1200; ++u)
        uids += ' ' + QByteArray::number(u);
    loggedInAndSearched(f, kGreeting, uids);
    f.serverSays("p4 OK\r\np5 NO [CANNOT] flags refused\r\n");
    QCOMPARE(sentLines(f.connection).last(), QStringLiteral("p6 UID EXPUNGE 1:1000")); // none for the refused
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
    QTest::addColumn<QByteArrayList>("afterLogin"); // answers to SELECT, then UID SEARCH
    QTest::addColumn<CleanEnd>("end");
    QTest::newRow("no UIDVALIDITY") << kGreeting << QByteArrayList{"* 3 EXISTS\r\n%T OK selected\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("read-only") << kGreeting
                               << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\n%T OK [READ-ONLY] selected\r\n"}
                               << CleanEnd::UnexpectedReply;
    QTest::newRow("no such folder") << kGreeting << QByteArrayList{"%T NO [NONEXISTENT] no folder\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("a tag never sent")
        << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\nzz9 OK selected\r\n"}
        << CleanEnd::UnexpectedReply;
    QTest::newRow("garbage") << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3 oops\r\n"}
                             << CleanEnd::UnexpectedReply;
    QTest::newRow("search refused") << kGreeting
                                    << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\n%T OK selected\r\n",
                                                      "%T BAD no\r\n"}
                                    << CleanEnd::UnexpectedReply;
    QTest::newRow("a line past the cap")
        << kGreeting << QByteArrayList{"* OK " + QByteArray(ImapFramer::MaxLineBytes, 'x')}
        << CleanEnd::UnexpectedReply;
    QTest::newRow("a huge literal announced")
        << kGreeting << QByteArrayList{"* 1 FETCH (BODY[] {999999999})\r\n"} << CleanEnd::UnexpectedReply;
    QTest::newRow("closed before the search is answered")
        << kGreeting << QByteArrayList{"* OK [UIDVALIDITY 3] x\r\n%T OK selected\r\n", "close"}
        << CleanEnd::ServerClosed;
}

void TestImapDialogue::untrustedRepliesDeleteNothing() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArrayList, afterLogin);
    CleanFixture f(false);
    f.window.account = QStringLiteral("imap://bob@mailhost");
    f.startConnected();
    f.serverSays(greeting);
    answer(f, "", "OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in");
    for (QByteArray reply : afterLogin) {
        if (reply == "close") {
            f.serverCloses();
            break;
        }
        f.serverSays(reply.replace("%T", tagOfLast(f.connection)));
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
    answer(f, "", "OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in");
    answer(f, "* OK [UIDVALIDITY " + validity + "] ok\r\n");
    answer(f, "* SEARCH 1 2 3\r\n");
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
    const QByteArray fake = tagOfLast(f.connection) + " OK [CAPABILITY IMAP4rev1] in\r\n";
    f.serverSays("* 1 FETCH (BODY[] {" + QByteArray::number(fake.size()) + "}\r\n" + fake + ")\r\n");
    QVERIFY(f.window.outcomes.isEmpty());
    answer(f, "", "NO [AUTHENTICATIONFAILED] wrong");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::PasswordRefused);
    // The forged line never shows: the box's second line is the real refusal.
    QCOMPARE(f.window.boxes,
             QStringList{"error Invalid password\n" + QString::fromLatin1(tagOfLast(f.connection)) +
                         " NO [AUTHENTICATIONFAILED] wrong"});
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
