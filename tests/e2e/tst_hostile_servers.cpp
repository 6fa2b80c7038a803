// Broken, slow and hostile servers, played by the scripted server through the real socket
// component. Whatever the server does, every row must hold what the program promises:
// - every command is one line ending with CR LF, with no other CR, LF or NUL;
// - DELE goes 1, 2, ... in order, and QUIT only after a reply to each DELE of the count;
// - nothing goes out after QUIT, the password only in PASS, and in no status text or box;
// - a status text shows no control character, whatever bytes the server sent;
// - the success box only when the server answered QUIT;
// - a reset or a silence before QUIT ends the clean with its own box;
// - the clean ends (the button comes back) and Step is 0.

#include "clean/ReplyDeadline.h"
#include "clean/WindowRequest.h"
#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString Password = QStringLiteral("Pw-hostile-42");
const QString Success = QStringLiteral("information All message(s) have been deleted.");

// The regular replies of a two-message dialogue after the greeting, in order: HELO, USER, PASS,
// STAT, DELE 1, DELE 2, QUIT.
const QByteArrayList Replies = {"-ERR", "+OK", "+OK", "+OK 2 200", "+OK", "+OK", "+OK bye"};
const QByteArrayList Commands = {"HELO bob", "USER bob", "PASS " + Password.toUtf8(), "STAT", "DELE 1",
                                 "DELE 2",   "QUIT"};

struct Row {
    std::function<void(ScriptedPop3Server&)> script;
    SecurityMode security = SecurityMode::None;
    bool silent = false;       // only the reply deadline can end this one
    bool quitAnswered = false; // the script answers QUIT: the only row kind allowed to succeed
    bool quitAllowed = false;  // the script answered every DELE as it came
    bool confirmYes = true;
    QString box = QString(); // the last box of the clean; empty: not checked
};

const QString ResetBox = QStringLiteral("error Connection reset by server !!");
const QString TimeOutBox = QStringLiteral("error The server did not answer in time !!");

struct NamedRow {
    QByteArray name;
    Row row;
};

// Plays the dialogue from the greeting up to step `upTo` (0: nothing).
void regularUpTo(ScriptedPop3Server& s, int upTo) {
    for (int i = 0; i < upTo; ++i) {
        if (i == 0) {
            s.send("+OK ready");
            continue;
        }
        s.expectLine(Commands[i - 1]).send(Replies[i - 1]);
    }
}

QList<NamedRow> allRows();

// Lines the client sent; a last one without its line end is kept as it is.
QByteArrayList linesSent(const QByteArray& received) {
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < received.size()) {
        const qsizetype lf = received.indexOf('\n', start);
        const qsizetype end = lf < 0 ? received.size() : lf + 1;
        lines << received.mid(start, end - start);
        start = end;
    }
    return lines;
}

// One row's clean against its own server.
struct Case {
    explicit Case(const Row& r) : row(r) {
        row.script(server);
        listening = server.listen();
        rig = std::make_unique<CleanRig>(QStringLiteral("bob@127.0.0.1"), QLatin1Char(' ') + Password,
                                         server.port());
        rig->state.Security = row.security;
        rig->state.Pipelining = PipeliningMode::Off; // one DELE at a time: the script answers each
        rig->state.Rounds = RoundsMode::Off;         // the script plays once: no check to follow
        rig->window.confirmAnswers.enqueue(row.confirmYes);
    }
    Row row;
    ScriptedPop3Server server;
    bool listening = false;
    std::unique_ptr<CleanRig> rig;
};

// A silent server is given up on after this long: the deadline is the request's.
constexpr int ShortDeadlineMs = 1000;

// Runs the event loop until every case's button is back, or the time is up.
bool allEnded(const std::vector<std::unique_ptr<Case>>& cases, int timeoutMs) {
    for (const auto& c : cases) {
        CleanRequest request = windowRequest(c->rig->state, c->rig->window);
        request.replyDeadlineMs = ShortDeadlineMs;
        c->rig->session.start(request);
    }
    return QTest::qWaitFor(
        [&] {
            for (const auto& c : cases)
                if (!c->rig->window.cleanEnabled)
                    return false;
            return true;
        },
        timeoutMs);
}

// What every row must hold, whatever the server did.
void verify(Case& c) {
    const Row& r = c.row;
    CleanRig& rig = *c.rig;
    QVERIFY2(rig.window.cleanEnabled, "the clean never ended");
    QCOMPARE(rig.state.Step, qint32(AwaitGreeting));
    QCOMPARE(rig.window.outcomes.size(), 1); // one way out
    const QByteArrayList lines = linesSent(c.server.received());
    qint32 lastDele = 0;
    bool quit = false;
    for (const QByteArray& line : lines) {
        QVERIFY2(line.endsWith("\r\n") && line.count('\r') == 1 && !line.contains('\0'), line.constData());
        QVERIFY2(!quit, "a command after QUIT");
        const QByteArray text = line.chopped(2);
        if (text.contains(Password.toUtf8()))
            QCOMPARE(text, "PASS " + Password.toUtf8());
        if (text.startsWith("DELE ")) {
            QCOMPARE(text.mid(5).toInt(), lastDele + 1);
            lastDele = text.mid(5).toInt();
        }
        if (text == "QUIT") {
            QVERIFY2(r.quitAllowed, "QUIT without a reply to each DELE as it came");
            QCOMPARE(lastDele, 2);
            quit = true;
        }
    }
    for (const QString& entry : rig.window.log) {
        QVERIFY2(!entry.contains(Password), "the password was shown");
        // A box's second line is its own; the server's bytes never bring a line end in.
        const bool box =
            entry.startsWith(QLatin1String("error ")) || entry.startsWith(QLatin1String("information "));
        for (QChar ch : entry)
            QVERIFY2((ch.unicode() >= 32 || (box && ch == u'\n')) && ch.unicode() != 0x7f,
                     qPrintable("a control character shown: " + entry.toUtf8().toPercentEncoding(" ")));
    }
    const CleanOutcome& outcome = rig.window.outcomes.front();
    QCOMPARE(outcome.end == CleanEnd::Deleted, r.quitAnswered);
    QCOMPARE(outcome.quitConfirmed, r.quitAnswered);
    QCOMPARE(rig.window.boxes.contains(Success), r.quitAnswered);
    if (!r.box.isEmpty())
        QCOMPARE(rig.window.boxes.value(rig.window.boxes.size() - 1), r.box);
}

} // namespace

class TestHostileServers : public QObject {
    Q_OBJECT
private slots:
    void hostile_data();
    void hostile();
    // The rows that only the reply deadline ends, played side by side: the deadline is a minute.
    void silentServers();
};

namespace {

QList<NamedRow> allRows() {
    QList<NamedRow> rows;
    auto addRow = [&rows](const QByteArray& name, Row row) { rows.append({name, std::move(row)}); };

    addRow("regular two-message dialogue",
           {[](ScriptedPop3Server& s) { regularUpTo(s, 8); }, SecurityMode::None, false, true, true});
    addRow("a line that never ends (4 MB)",
           {[](ScriptedPop3Server& s) { s.sendRaw({QByteArray(4 * 1024 * 1024, 'x')}).stall(); }});
    addRow("a greeting of 100 KB", {[](ScriptedPop3Server& s) {
               s.send("+OK " + QByteArray(100 * 1024, 'g')).waitForLine().send("-ERR").stall();
           }});
    addRow("one byte a second", {[](ScriptedPop3Server& s) {
               QByteArrayList bytes;
               for (char c : QByteArray("+OK\r\n"))
                   bytes << QByteArray(1, c);
               s.sendRaw(bytes, 1000).expectLine("HELO bob").send("-ERR").closeNormally();
           }});
    // Not a byte after connecting: what a port that expects TLS from the start does.
    addRow("silence before the greeting",
           {[](ScriptedPop3Server& s) { s.stall(); }, SecurityMode::None, true, false, false, true,
            TimeOutBox + "\nNo greeting came. A port that expects TLS from the start, such as 995, needs "
                         "Security=tls in plsr.ini."});
    addRow("half a greeting, then silence", {[](ScriptedPop3Server& s) { s.sendRaw({"+OK rea"}).stall(); },
                                             SecurityMode::None, true, false, false, true, TimeOutBox});
    for (int step = 1; step <= 7; ++step) {
        // After QUIT the deletions are in doubt, which has a box of its own.
        addRow("silence after " + Commands[step - 1],
               {[step](ScriptedPop3Server& s) {
                    regularUpTo(s, step);
                    s.expectLine(Commands[step - 1]).stall();
                },
                SecurityMode::None, true, false, step == 7, true, step == 7 ? QString() : TimeOutBox});
    }
    // A close and a reset at each point: before a command's reply, and after it.
    addRow("close before the greeting", {[](ScriptedPop3Server& s) { s.closeNormally(); }});
    Row resetAtOnce{[](ScriptedPop3Server& s) { s.reset(); }};
    resetAtOnce.box = ResetBox;
    addRow("reset before the greeting", resetAtOnce);
    for (int step = 0; step <= 7; ++step) {
        for (bool reset : {false, true}) {
            for (bool afterReply : {false, true}) {
                if (step == 0 && !afterReply)
                    continue; // the rows just above
                const QByteArray what = step == 0 ? QByteArray("the greeting") : Commands[step - 1];
                const QByteArray name = QByteArray(reset ? "reset " : "close ") +
                                        (afterReply ? "after the reply to " : "before the reply to ") + what;
                Row row{[=](ScriptedPop3Server& s) {
                    regularUpTo(s, step + (afterReply ? 1 : 0));
                    if (!afterReply)
                        s.expectLine(Commands[step - 1]);
                    if (reset)
                        s.reset();
                    else
                        s.closeNormally();
                }};
                row.quitAllowed = step == 7 || (step == 6 && afterReply);
                row.quitAnswered = step == 7 && afterReply;
                // Until QUIT may have gone out; a reply the client has not read yet when the reset
                // comes may be lost with it, and with it the command the reply would have brought.
                if (reset && !row.quitAllowed)
                    row.box = ResetBox;
                addRow(name, row);
            }
        }
    }
    Row declined{[](ScriptedPop3Server& s) {
        regularUpTo(s, 4);
        s.expectLine("STAT").send("+OK 2147483647 1").stall();
    }};
    declined.confirmYes = false;
    addRow("a count of 2^31 - 1, declined", declined);
    addRow("a count of 2^31 - 1, confirmed, then a close", {[](ScriptedPop3Server& s) {
               regularUpTo(s, 4);
               s.expectLine("STAT").send("+OK 2147483647 1");
               for (const char* n : {"1", "2", "3"})
                   s.expectLine(QByteArray("DELE ") + n).send("+OK");
               s.closeNormally();
           }});
    addRow("a count beyond 32 bits", {[](ScriptedPop3Server& s) {
               regularUpTo(s, 4);
               s.expectLine("STAT").send("+OK 4294967298 1").stall();
           }});
    addRow("a size beyond 32 bits, taken as it is",
           {[](ScriptedPop3Server& s) {
                regularUpTo(s, 4);
                s.expectLine("STAT").send("+OK 2 99999999999");
                s.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK").expectLine("QUIT").send(
                    "+OK");
                s.closeNormally();
            },
            SecurityMode::None, false, true, true});
    addRow("control bytes, NUL and invalid UTF-8 in replies", {[](ScriptedPop3Server& s) {
               static const char greeting[] = "+OK \x00\x01\x1b[2J\x7f\xff\xfe\xc3 ready\r\n";
               s.sendRaw({QByteArray(greeting, sizeof greeting - 1)})
                   .expectLine("HELO bob")
                   .send("-ERR \x1b]0;title\x07")
                   .expectLine("USER bob")
                   .closeNormally();
           }});
    addRow("every reply sent twice", {[](ScriptedPop3Server& s) {
               s.send("+OK ready").send("+OK ready");
               for (int i = 0; i < 7; ++i)
                   s.expectLine(Commands[i]).send(Replies[i]).send(Replies[i]);
               s.stall();
           }});
    addRow("every reply sent before any command", {[](ScriptedPop3Server& s) {
               s.send("+OK ready");
               for (const QByteArray& r : Replies)
                   s.send(r);
               s.stall();
           }});
    addRow("STLS listed, then refused", {[](ScriptedPop3Server& s) {
                                             s.send("+OK ready")
                                                 .expectLine("CAPA")
                                                 .send("+OK")
                                                 .send("USER")
                                                 .send("STLS")
                                                 .send(".")
                                                 .expectLine("STLS")
                                                 .send("-ERR not today")
                                                 .stall();
                                         },
                                         SecurityMode::Auto});
    addRow("a capability list that never ends",
           {[](ScriptedPop3Server& s) {
                s.send("+OK ready").expectLine("CAPA").send("+OK").send("USER").stall();
            },
            SecurityMode::Auto, true});
    return rows;
}

} // namespace

void TestHostileServers::hostile_data() {
    QTest::addColumn<int>("row");
    const QList<NamedRow> rows = allRows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!rows[i].row.silent)
            QTest::newRow(rows[i].name.constData()) << int(i);
}

void TestHostileServers::hostile() {
    QFETCH(int, row);
    std::vector<std::unique_ptr<Case>> cases;
    cases.push_back(std::make_unique<Case>(allRows().at(row).row));
    QVERIFY(cases.front()->listening);
    allEnded(cases, 30000);
    QTest::qWait(50); // whatever the client still had to send
    verify(*cases.front());
}

void TestHostileServers::silentServers() {
    std::vector<std::unique_ptr<Case>> cases;
    QByteArrayList names;
    for (const NamedRow& r : allRows()) {
        if (!r.row.silent)
            continue;
        cases.push_back(std::make_unique<Case>(r.row));
        names << r.name;
        QVERIFY(cases.back()->listening);
    }
    QElapsedTimer took;
    took.start();
    QVERIFY(allEnded(cases, ShortDeadlineMs + 30000));
    // Ended by the request's deadline, not by the minute a real clean gives a server.
    QVERIFY2(took.elapsed() < ReplyDeadlineMs / 2, qPrintable(QString::number(took.elapsed())));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        verify(*cases[i]);
        if (QTest::currentTestFailed())
            QFAIL(names[qsizetype(i)].constData());
    }
}

QTEST_GUILESS_MAIN(TestHostileServers)
#include "tst_hostile_servers.moc"
