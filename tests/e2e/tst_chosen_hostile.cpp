// Chosen cleans against servers that lie in their listings, through the real socket in plain text
// and over TLS. Six messages, the first four chosen; the first session deletes a batch of two (or
// all four) and a later session, or the check, sees a listing that no longer says what the first
// one said. Whatever the server lists, no unchosen message is deleted, and the clean ends with
// success only when every chosen message is gone.

#include "e2e/ChosenRig.h"
#include "e2e/Transport.h"
#include "support/ScriptedPop3Server.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace plsr;
using namespace plsr::test;

namespace {

// The dialogue each full session opens with: HELO is refused, so the login goes on with USER and
// PASS, and the CAPA reply offers the two commands the later steps rely on, UIDL and TOP.
ScriptedPop3Server& loggedIn(ScriptedPop3Server& s) {
    return s.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK")
        .expectLine("CAPA")
        .send("+OK\r\nUIDL\r\nTOP\r\n.");
}

// A multi-line reply that numbers the items afresh from 1, as a new session does: {"u5", "u6"}
// becomes "+OK", "1 u5", "2 u6", ".". This is how a message's number moves once earlier ones are
// gone. An empty list gives just "+OK" and the final dot.
QByteArray numbered(const QByteArrayList& items) {
    QByteArray lines = "+OK";
    for (qsizetype i = 0; i < items.size(); ++i)
        lines += "\r\n" + QByteArray::number(i + 1) + ' ' + items[i];
    return lines + "\r\n.";
}

// `message` says whose header it is, not its number in the session: after two deletions, message 3
// is asked for as TOP 1 and answered with header(3).
QByteArray header(int message) {
    const QByteArray n = QByteArray::number(message);
    return "+OK\r\nFrom: s" + n + "@x\r\nSubject: spam " + n + "\r\nMessage-ID: <" + n + "@x>\r\n\r\n.";
}

// A session up to its listing: STAT, UIDL as `ids` (or refused), LIST with `sizes`.
ScriptedPop3Server& listed(ScriptedPop3Server& s, const QByteArrayList& ids, const QByteArrayList& sizes) {
    loggedIn(s).expectLine("STAT").send("+OK " + QByteArray::number(sizes.size()) + " 600");
    // Empty `ids` stand for a refusal, so this helper cannot script an empty UIDL listing. LIST is
    // expected either way.
    s.expectLine("UIDL").send(ids.isEmpty() ? QByteArray("-ERR no ids today") : numbered(ids));
    return s.expectLine("LIST").send(numbered(sizes));
}

// Only the first size can differ: sizes(4, "900") gives 900, 100, 100, 100. The guard keeps a
// count of 0 from indexing an empty list.
QByteArrayList sizes(int count, const QByteArray& first = "100") {
    QByteArrayList all(count, "100");
    if (count > 0)
        all[0] = first;
    return all;
}

// The first session: u1..u6 (or the ids given), every header read, then DELE for `deleted`.
void firstSession(ScriptedPop3Server& s, const QByteArrayList& ids, const QList<int>& deleted) {
    listed(s, ids, sizes(6));
    // All six headers are asked for before the first DELE, since the window chooses from the
    // complete list.
    for (int i = 1; i <= 6; ++i)
        s.expectLine("TOP " + QByteArray::number(i) + " 0").send(header(i));
    // Numbers stay fixed within a POP3 session, so `deleted` holds the numbers of the first
    // listing even after earlier DELEs.
    for (const int no : deleted)
        s.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    // The deletions take effect at QUIT. Steps added after nextSession() script the following
    // connection.
    s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

// The check: the first session's lists stand, so neither HELO nor CAPA.
void check(ScriptedPop3Server& s, const QByteArrayList& ids) {
    s.send("+OK ready").expectLine("USER dan").send("+OK").expectLine("PASS pw").send("+OK");
    s.expectLine("STAT").send("+OK " + QByteArray::number(ids.size()) + " 400");
    // With nothing left, STAT's 0 is the whole answer and no UIDL is expected.
    if (!ids.isEmpty())
        s.expectLine("UIDL").send(numbered(ids));
    s.stall().nextSession();
}

const QByteArrayList Ids{"u1", "u2", "u3", "u4", "u5", "u6"};
// The honest second listing once u1 and u2 are gone: u3 is now number 1 and u4 number 2.
const QByteArrayList Left{"u3", "u4", "u5", "u6"};

// One lying server and how the clean must end. `batchSize` 0 puts all chosen messages in one
// session. `removed` also fixes the expected counts, as four messages are chosen in every row:
// three ids mean 3 removed and 1 left.
struct Row {
    const char* name;
    std::function<void(ScriptedPop3Server&)> script;
    qint32 batchSize;
    QString box;
    QStringList removed; // ids
    CleanEnd end;
    QList<qint32> waits = {};
};

QString leftBox(int removed, int left) {
    return QStringLiteral(
               "error Not every chosen message could be deleted !!\n%1 message(s) were removed for "
               "certain.\n%2 chosen message(s) are left.")
        .arg(removed)
        .arg(left);
}

const QList<Row>& rows() {
    static const QList<Row> all{
        {"ids that are positions: the next batch finds other messages under 3 and 4",
         [](ScriptedPop3Server& s) {
             // The ids 3 and 4 are found again, but they now belong to messages 5 and 6. Only the
             // headers show it, so the script ends after the two TOPs, with no DELE.
             firstSession(s, {"1", "2", "3", "4", "5", "6"}, {1, 2});
             listed(s, {"1", "2", "3", "4"}, sizes(4));
             s.expectLine("TOP 3 0").send(header(5)).expectLine("TOP 4 0").send(header(6)).stall();
         },
         2,
         leftBox(2, 2),
         {"1", "2"},
         CleanEnd::ChosenLeft},
        {"two messages sharing an id: one session, none unchosen",
         [](ScriptedPop3Server& s) {
             // Two messages share u2, so a later session could not tell them apart: all four go in
             // the first one despite the batch size of 2, and no check follows.
             firstSession(s, {"u1", "u2", "u2", "u4", "u5", "u6"}, {1, 2, 3, 4});
         },
         2,
         QStringLiteral(
             "information 4 message(s) have been deleted.\nThe server gives its messages no usable ids: "
             "they were deleted in one session, unchecked."),
         {"", "", "", ""},
         CleanEnd::Deleted},
        {"UIDL refused in the second session",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2});
             listed(s, {}, sizes(4)).stall();
         },
         2,
         leftBox(2, 2),
         {"u1", "u2"},
         CleanEnd::ChosenLeft},
        {"a chosen id missing: the others deleted, the check counts it left",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2});
             // u3 has vanished without a DELE, and u4 has become number 1. The check does not list
             // u3 either, yet it counts as left: only 1, 2 and 4 were deleted by this clean.
             listed(s, {"u4", "u5", "u6"}, sizes(3));
             s.expectLine("TOP 1 0").send(header(4)).expectLine("DELE 1").send("+OK");
             s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
             check(s, {"u5", "u6"});
         },
         2,
         leftBox(3, 1),
         {"u1", "u2", "u4"},
         CleanEnd::ChosenLeft},
        {"ids renamed: nothing found, nothing deleted",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2});
             // No chosen id matches, so neither TOP nor DELE is expected, only QUIT. Absence from
             // the check's listing does not make u3 and u4 removed.
             listed(s, {"x3", "x4", "x5", "x6"}, sizes(4));
             s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
             check(s, {"x3", "x4", "x5", "x6"});
         },
         2,
         leftBox(2, 2),
         {"u1", "u2"},
         CleanEnd::ChosenLeft},
        {"a size changed under its id",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2});
             // u3 was 100 and is now 900. u4 still agrees in size and header, but one mismatch
             // stops the whole batch: no DELE for either.
             listed(s, Left, sizes(4, "900"));
             s.expectLine("TOP 1 0").send(header(3)).expectLine("TOP 2 0").send(header(4)).stall();
         },
         2,
         leftBox(2, 2),
         {"u1", "u2"},
         CleanEnd::ChosenLeft},
        {"a header changed under its id",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2});
             listed(s, Left, sizes(4));
             // The sizes agree here, so the header alone gives it away: header(9) belongs to none
             // of the six messages.
             s.expectLine("TOP 1 0").send(header(9)).expectLine("TOP 2 0").send(header(4)).stall();
         },
         2,
         leftBox(2, 2),
         {"u1", "u2"},
         CleanEnd::ChosenLeft},
        {"removed a moment after the +OK: the check looks again",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2, 3, 4});
             // The first look still finds all six messages and the second only the unchosen ones,
             // with one wait of 1 between them.
             check(s, Ids);
             check(s, {"u5", "u6"});
         },
         0,
         QStringLiteral("information 4 message(s) have been deleted."),
         {"u1", "u2", "u3", "u4"},
         CleanEnd::Deleted,
         {1}},
        {"kept after the +OK, however long the check looks",
         [](ScriptedPop3Server& s) {
             firstSession(s, Ids, {1, 2, 3, 4});
             // Four looks with the waits 1, 2 and 4 between them. u1 stays in each, while u2 to u4
             // are gone and count as removed.
             for (int look = 0; look < 4; ++look)
                 check(s, {"u1", "u5", "u6"});
         },
         0,
         QStringLiteral(
             "error The server accepted the deletions but kept the messages !!\nIt still has 1 of the "
             "messages it was told to delete.\nSet Download=1 in plsr.ini: some servers remove only the "
             "messages that were downloaded."),
         {"u2", "u3", "u4"},
         CleanEnd::MessagesKept,
         {1, 2, 4}},
    };
    return all;
}

QStringList ids(const MessageList& list) {
    QStringList found;
    for (const MessageSummary& row : list)
        found << row.uidl;
    return found;
}

} // namespace

class TestChosenHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    }
    void hostileListing_data();
    void hostileListing();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestChosenHostile::hostileListing_data() {
    addTransportColumn();
    QTest::addColumn<int>("row");
    // The row travels as its index, which fits an int column; the static list behind rows() keeps
    // it valid for the test.
    for (qsizetype i = 0; i < rows().size(); ++i) {
        QTest::newRow(qPrintable(QStringLiteral("%1, plain").arg(rows()[i].name))) << false << int(i);
        QTest::newRow(qPrintable(QStringLiteral("%1, TLS").arg(rows()[i].name))) << true << int(i);
    }
}

void TestChosenHostile::hostileListing() {
    QFETCH(bool, tls);
    QFETCH(int, row);
    const Row& r = rows()[row];
    ScriptedPop3Server server;
    // The script and the transport must both be set before listen().
    r.script(server);
    CleanState settings;
    useTransport(tls, server, settings, certs_);
    QVERIFY(server.listen());
    ChosenRig rig(QStringLiteral("dan"), QStringLiteral("pw"), server.port(), settings.Security);
    rig.request.caFile = settings.CAFile;
    rig.request.batchSize = r.batchSize;
    // Numbers of the first listing; later sessions have to find these messages by id.
    rig.window.choose = [](const MessageList&) { return std::optional(MessageSet::of({1, 2, 3, 4})); };
    QVERIFY(rig.clean(20000));
    QTest::qWait(50); // what the client still had to send
    // A command that departs from the script, such as a DELE for an unchosen message, shows up
    // here.
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.chooseCalls, 1);
    QCOMPARE(rig.window.boxes, QStringList{r.box});
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, r.end);
    // Compared in order, so the deleted messages must be reported in the order `removed` gives.
    QCOMPARE(ids(o.deletedMessages), r.removed);
    QCOMPARE(o.removed, qint32(r.removed.size()));
    QCOMPARE(o.chosenLeft, 4 - qint32(r.removed.size()));
    QCOMPARE(rig.waits.waits, r.waits);
}

QTEST_GUILESS_MAIN(TestChosenHostile)
#include "tst_chosen_hostile.moc"
