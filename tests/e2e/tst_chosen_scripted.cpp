// Chosen cleans through the real socket against a scripted server, in plain text and over TLS:
// a later batch deletes by unique id after the numbers have moved and leaves new mail alone; a
// server without TOP cannot serve a choice by header; one without UIDL gets one session.

#include "e2e/ChosenRig.h"
#include "e2e/Transport.h"
#include "support/ScriptedPop3Server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// Scripts a login up to the capability list. HELO is refused on purpose, so the client has to go
// on to USER after an -ERR. The capabilities come joined by CRLF with no line break at the end,
// because the line break and the lone dot that end the reply are added here. The same server is
// returned, so a caller can chain STAT straight on.
ScriptedPop3Server& loggedIn(ScriptedPop3Server& server, const QByteArray& capabilities) {
    server.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR Unknown command.")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK\r\n" + capabilities + "\r\n.");
    return server;
}

// The check after a confirmed session: the first session's lists stand, so neither HELO nor CAPA.
ScriptedPop3Server& checkLogin(ScriptedPop3Server& server) {
    return server.send("+OK ready")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.");
}

// Scripts one command with a multi-line reply: {"1 u1"} becomes "+OK", "1 u1", ".". An empty list
// needs its own ending, as the usual one would put a blank line before the dot.
ScriptedPop3Server& listing(ScriptedPop3Server& server, const QByteArray& command,
                            const QByteArrayList& lines) {
    return server.expectLine(command).send("+OK\r\n" + lines.join("\r\n") +
                                           (lines.isEmpty() ? "." : "\r\n."));
}

// The reply to "TOP i 0": header(3) gives From s3@x and Subject s3. The blank line before the dot
// ends the header, and no body follows since zero lines are asked for.
QByteArray header(int i) {
    return "+OK\r\nFrom: s" + QByteArray::number(i) + "@x\r\nSubject: s" + QByteArray::number(i) +
           "\r\n\r\n.";
}

// Keeps the order of the rows, and a message without an id gives an empty string, so comparisons
// check order and count too.
QStringList ids(const MessageList& rows) {
    QStringList found;
    for (const MessageSummary& row : rows)
        found << row.uidl;
    return found;
}

} // namespace

class TestChosenScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs the _data slot before the test of the same name and repeats the test for each
    // row. These rows supply the "tls" value that rigFor() fetches.
    void laterBatchGoesByIds_data() { addTransportRows(); }
    void laterBatchGoesByIds();
    void withoutTopNoChoiceByHeader_data() { addTransportRows(); }
    void withoutTopNoChoiceByHeader();
    void withoutUidlOneSession_data() { addTransportRows(); }
    void withoutUidlOneSession();
    void checkJudgesTheChosenOnly_data();
    void checkJudgesTheChosenOnly();

private:
    // Call it only from a test whose data has a "tls" column, and after the script is written. It
    // returns null when the server cannot listen, so each caller checks the pointer before using
    // it.
    std::unique_ptr<ChosenRig> rigFor(ScriptedPop3Server& server) {
        QFETCH(bool, tls);
        CleanState settings;
        // Comes before listen() and before the rig is built, because the rig takes its security
        // mode and CA file from these settings.
        useTransport(tls, server, settings, certs_);
        if (!server.listen())
            return nullptr;
        auto rig = std::make_unique<ChosenRig>(QStringLiteral("dan"), QStringLiteral("pw"), server.port(),
                                               settings.Security);
        rig->request.caFile = settings.CAFile;
        return rig;
    }
    // True only when the clean ended in time, the script was played to its end and the client sent
    // nothing unexpected. The outcome and boxes are worth comparing only after that.
    bool finished(ChosenRig& rig, ScriptedPop3Server& server) {
        if (!rig.clean(20000) || !server.waitForScriptEnd())
            return false;
        // The caller's QVERIFY reports only that the call was false, so the differing lines are
        // printed here.
        if (!server.mismatches().isEmpty())
            qWarning("%s", qPrintable(server.mismatches().join(u'\n')));
        return server.mismatches().isEmpty();
    }

    // Holds the certificates for the whole run. It is declared before certs_, so it is destroyed
    // after it.
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestChosenScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestChosenScripted::laterBatchGoesByIds() {
    // Messages 2 and 3 chosen, one a session. In the second session u3 is number 2 and number 3 is
    // u4, which came since: its header is read again (and only its), DELE 2 there, nothing else;
    // the check then finds neither chosen id.
    ScriptedPop3Server server;
    loggedIn(server, "UIDL\r\nTOP\r\nPIPELINING").expectLine("STAT").send("+OK 3 300");
    listing(server, "UIDL", {"1 u1", "2 u2", "3 u3"});
    listing(server, "LIST", {"1 100", "2 100", "3 100"});
    // All three before any reply: the headers are asked pipelined.
    server.expectLine("TOP 1 0").expectLine("TOP 2 0").expectLine("TOP 3 0");
    // The refused TOP 2 must not end the clean: message 2 stays in the list without a header and
    // can still be chosen.
    server.send(header(1)).send("-ERR not now").send(header(3));
    server.expectLine("DELE 2").send("+OK").expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    loggedIn(server, "UIDL\r\nTOP\r\nPIPELINING").expectLine("STAT").send("+OK 3 300");
    listing(server, "UIDL", {"1 u1", "2 u3", "3 u4"});
    listing(server, "LIST", {"1 100", "2 100", "3 100"});
    // Number 2 now belongs to u3, so the reply carries the header of s3.
    server.expectLine("TOP 2 0").send(header(3));
    server.expectLine("DELE 2").send("+OK").expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    // The check needs only the ids: u2 and u3 are both missing from u1 and u4, which confirms the
    // two deletions.
    checkLogin(server).expectLine("STAT").send("+OK 2 200");
    listing(server, "UIDL", {"1 u1", "2 u4"}).stall();

    const auto r = rigFor(server);
    QVERIFY(r);
    ChosenRig& rig = *r;
    // One message per session, so the two chosen ones need two deleting sessions.
    rig.request.batchSize = 1;
    // The choice is made in the first session's numbers, 2 and 3, which stand for u2 and u3 from
    // then on.
    rig.window.choose = [](const MessageList&) { return std::optional(MessageSet::of({2, 3})); };
    QVERIFY(finished(rig, server));

    QCOMPARE(rig.window.chooseCalls, 1); // the later session asks no one
    QCOMPARE(rig.window.listed.size(), std::size_t(3));
    // Rows count from zero: this is message 2, whose TOP was refused.
    QVERIFY(!rig.window.listed[1].headerRead);
    QCOMPARE(rig.window.listed[2].subject, QStringLiteral("s3"));
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    // Two deleting sessions; the check is not counted.
    QCOMPARE(o.rounds, 2);
    QCOMPARE(ids(o.deletedMessages), (QStringList{"u2", "u3"}));
    QCOMPARE(o.deletedMessages[1].subject, QStringLiteral("s3")); // as the first session listed it
    QCOMPARE(rig.window.boxes, QStringList{"information 2 message(s) have been deleted."});
}

void TestChosenScripted::withoutTopNoChoiceByHeader() {
    ScriptedPop3Server server;
    loggedIn(server, "UIDL").expectLine("STAT").send("+OK 2 200");
    listing(server, "UIDL", {"1 u1", "2 u2"});
    listing(server, "LIST", {"1 100", "2 100"}).stall();
    const auto r = rigFor(server);
    QVERIFY(r);
    ChosenRig& rig = *r;
    // With this set and no TOP in the capabilities, the clean has to end after the listings,
    // before anyone is asked to choose.
    rig.request.headersNeeded = true;
    QVERIFY(finished(rig, server));
    QCOMPARE(rig.window.chooseCalls, 0);
    QCOMPARE(rig.window.boxes, QStringList{"error The server cannot show message headers !!"});
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes.constFirst().end, CleanEnd::HeadersNotOffered);
    QVERIFY(!server.received().contains("DELE"));
    // A POP3 server removes marked messages only on QUIT, so leaving without it changes nothing in
    // the mailbox.
    QVERIFY(!server.received().contains("QUIT"));
}

void TestChosenScripted::withoutUidlOneSession() {
    // No ids: the chosen messages go in one session, whatever the batch size, and no check follows.
    ScriptedPop3Server server;
    loggedIn(server, "TOP").expectLine("STAT").send("+OK 3 300");
    listing(server, "LIST", {"1 100", "2 100", "3 100"});
    // PIPELINING is not listed here, so each TOP waits for the reply to the one before.
    server.expectLine("TOP 1 0").send(header(1)).expectLine("TOP 2 0").send(header(2));
    server.expectLine("TOP 3 0").send(header(3));
    server.expectLine("DELE 1").send("+OK").expectLine("DELE 3").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally();
    const auto r = rigFor(server);
    QVERIFY(r);
    ChosenRig& rig = *r;
    // Would mean two sessions if there were ids. Numbers alone cannot be followed into a later
    // session, so DELE 1 and DELE 3 share this one.
    rig.request.batchSize = 1;
    rig.window.choose = [](const MessageList&) { return std::optional(MessageSet::of({1, 3})); };
    QVERIFY(finished(rig, server));
    QCOMPARE(ids(rig.window.listed), (QStringList{"", "", ""}));
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].rounds, 1);
    QCOMPARE(rig.window.outcomes[0].deletedMessages.size(), std::size_t(2));
    QCOMPARE(rig.window.boxes,
             QStringList{"information 2 message(s) have been deleted.\nThe server gives its "
                         "messages no usable ids: they were deleted in one session, unchecked."});
}

void TestChosenScripted::checkJudgesTheChosenOnly_data() {
    addTransportColumn();
    QTest::addColumn<qint32>("batchSize");
    // Filled only when batchSize leaves a chosen message for a second session.
    QTest::addColumn<QByteArrayList>("laterIds"); // the second session's listing; empty: none
    QTest::addColumn<QByteArrayList>("checkIds");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("box");
    // u1 and u2 chosen of u1, u2, u3.
    QTest::newRow("a chosen one kept, new mail and the others not counted")
        << false << 0 << QByteArrayList{} << QByteArrayList{"u1", "u3", "u4"} << QStringList{"u2"}
        << QStringLiteral(
               "error The server accepted the deletions but kept the messages !!\n"
               "It still has 1 of the messages it was told to delete.\n"
               "Set Download=1 in plsr.ini: some servers remove only the messages that were downloaded.");
    // u2 gone from the listing (another client, or a renamed id): not removed for certain.
    QTest::newRow("the later batch finds u2 missing")
        << false << 1 << QByteArrayList{"u3", "u4"} << QByteArrayList{"u3", "u4"} << QStringList{"u1"}
        << QStringLiteral("error Not every chosen message could be deleted !!\n1 message(s) were removed for "
                          "certain.\n1 chosen message(s) are left.");
}

void TestChosenScripted::checkJudgesTheChosenOnly() {
    QFETCH(qint32, batchSize);
    QFETCH(QByteArrayList, laterIds);
    QFETCH(QByteArrayList, checkIds);
    QFETCH(QStringList, removed);
    QFETCH(QString, box);
    // Numbers the ids by position, from 1: u1, u3, u4 become "1 u1", "2 u3", "3 u4". With sizes
    // set, each id gives way to 100, so the LIST reply matches the UIDL reply in length.
    const auto numbered = [](const QByteArrayList& ids, bool sizes) {
        QByteArrayList lines;
        for (qsizetype i = 0; i < ids.size(); ++i)
            lines << QByteArray::number(i + 1) + ' ' + (sizes ? QByteArray("100") : ids[i]);
        return lines;
    };
    ScriptedPop3Server server;
    loggedIn(server, "UIDL\r\nTOP").expectLine("STAT").send("+OK 3 300");
    listing(server, "UIDL", numbered({"u1", "u2", "u3"}, false));
    listing(server, "LIST", numbered({"u1", "u2", "u3"}, true));
    for (int i = 1; i <= 3; ++i)
        server.expectLine("TOP " + QByteArray::number(i) + " 0").send(header(i));
    server.expectLine("DELE 1").send("+OK");
    // Batch size 0 sets no limit, so both chosen messages go in the first session; with 1, message
    // 2 is left for the next.
    if (batchSize == 0)
        server.expectLine("DELE 2").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    // The second session looks for u2, does not find it and quits with no TOP or DELE, since no
    // number there belongs to a chosen message.
    if (!laterIds.isEmpty()) {
        const QByteArray stat = "+OK " + QByteArray::number(laterIds.size()) + " 200";
        loggedIn(server, "UIDL\r\nTOP").expectLine("STAT").send(stat);
        listing(server, "UIDL", numbered(laterIds, false));
        listing(server, "LIST", numbered(laterIds, true));
        server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    }
    checkLogin(server).expectLine("STAT").send("+OK " + QByteArray::number(checkIds.size()) + " 300");
    listing(server, "UIDL", numbered(checkIds, false)).stall();

    const auto r = rigFor(server);
    QVERIFY(r);
    ChosenRig& rig = *r;
    rig.request.batchSize = batchSize;
    rig.window.choose = [](const MessageList&) { return std::optional(MessageSet::of({1, 2})); };
    QVERIFY(finished(rig, server));
    QCOMPARE(rig.window.boxes, QStringList{box});
    QCOMPARE(rig.window.outcomes.size(), 1);
    // In the first row u1 is still listed, so only u2 counts as removed. In the second, u2 is
    // absent as well, but no DELE was sent for it, so only u1 counts.
    QCOMPARE(ids(rig.window.outcomes[0].deletedMessages), removed);
}

QTEST_GUILESS_MAIN(TestChosenScripted)
#include "tst_chosen_scripted.moc"
