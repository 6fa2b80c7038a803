// A reply of several lines that trickles in, a byte at a time, through the real socket: it has
// the reply deadline and the time its size needs at the least rate, from its status line on, and
// no more, however often a byte comes. The engine's clock runs a hundred times as fast as the
// test's, so that its minute passes in 0.6 s while the server sends a byte every 50 ms (5 s for
// the engine, as slow servers were seen to do).

#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString Password = QStringLiteral("Pw-trickle-7");
const QString TimeOutBox = QStringLiteral("error The server did not answer in time !!");
constexpr int kClockFactor = 100;
constexpr int kByteEveryMs = 50;

// A body that would take far longer than its deadline at one byte each kByteEveryMs.
QByteArrayList trickle() {
    QByteArrayList bytes;
    for (char c : QByteArray("X-Filler: " + QByteArray(70, 'a') + "\r\n"))
        bytes << QByteArray(1, c);
    return bytes;
}

using Script = std::function<void(ScriptedPop3Server&)>;

void loggedIn(ScriptedPop3Server& s) {
    s.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
    s.expectLine("PASS " + Password.toUtf8()).send("+OK logged in");
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestTricklingReplies : public QObject {
    Q_OBJECT
private slots:
    void aTrickleDoesNotExtendTheDeadline_data();
    void aTrickleDoesNotExtendTheDeadline();
};

void TestTricklingReplies::aTrickleDoesNotExtendTheDeadline_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<CleanPlan>("plan");
    QTest::addColumn<bool>("download");
    QTest::addColumn<PipeliningMode>("pipelining");
    const QByteArray stat = "+OK 1 100";
    QTest::newRow("CAPA") << Script([](ScriptedPop3Server& s) {
        loggedIn(s);
        s.expectLine("CAPA").send("+OK").sendRaw(trickle(), kByteEveryMs).stall();
    }) << CleanPlan::DeleteAll
                          << false << PipeliningMode::Auto;
    QTest::newRow("RETR") << Script([stat](ScriptedPop3Server& s) {
        loggedIn(s);
        s.expectLine("STAT").send(stat).expectLine("RETR 1").send("+OK");
        s.sendRaw(trickle(), kByteEveryMs).stall();
    }) << CleanPlan::DeleteAll
                          << true << PipeliningMode::Off;
    QTest::newRow("UIDL") << Script([stat](ScriptedPop3Server& s) {
        loggedIn(s);
        s.expectLine("CAPA").send("+OK\r\nUIDL\r\nTOP\r\n.").expectLine("STAT").send(stat);
        s.expectLine("UIDL").send("+OK").sendRaw(trickle(), kByteEveryMs).stall();
    }) << CleanPlan::Select
                          << false << PipeliningMode::Off;
    QTest::newRow("LIST") << Script([stat](ScriptedPop3Server& s) {
        loggedIn(s);
        s.expectLine("CAPA").send("+OK\r\nTOP\r\n.").expectLine("STAT").send(stat);
        s.expectLine("LIST").send("+OK").sendRaw(trickle(), kByteEveryMs).stall();
    }) << CleanPlan::Select
                          << false << PipeliningMode::Off;
    QTest::newRow("TOP") << Script([stat](ScriptedPop3Server& s) {
        loggedIn(s);
        s.expectLine("CAPA").send("+OK\r\nTOP\r\n.").expectLine("STAT").send(stat);
        s.expectLine("LIST").send("+OK\r\n1 100\r\n.").expectLine("TOP 1 0").send("+OK");
        s.sendRaw(trickle(), kByteEveryMs).stall();
    }) << CleanPlan::Select
                         << false << PipeliningMode::Off;
}

void TestTricklingReplies::aTrickleDoesNotExtendTheDeadline() {
    QFETCH(Script, script);
    ScriptedPop3Server server;
    script(server);
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), Password, server.port());
    QElapsedTimer elapsed;
    elapsed.start();
    rig.engine.setReplyClock([&elapsed] { return elapsed.elapsed() * kClockFactor; });

    CleanRequest request;
    request.account = QStringLiteral("bob@127.0.0.1");
    request.credential = [] { return Password; };
    request.port = server.port();
    request.security = SecurityMode::None;
    request.rounds = RoundsMode::Off;
    request.confirmation = Confirmation::AlreadyConfirmed;
    QFETCH(CleanPlan, plan);
    QFETCH(bool, download);
    QFETCH(PipeliningMode, pipelining);
    request.plan = plan;
    request.download = download;
    request.pipelining = pipelining;
    // The trickle lasts about 4 s and the server is silent after it, for the socket's own minute.
    QVERIFY2(rig.cleanWith(request, 3000), "the trickle held the clean");
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.boxes, QStringList{TimeOutBox});
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::SocketFailure);
    QVERIFY(!server.received().contains("DELE") && !server.received().contains("QUIT"));
}

QTEST_GUILESS_MAIN(TestTricklingReplies)
#include "tst_trickling_replies.moc"
