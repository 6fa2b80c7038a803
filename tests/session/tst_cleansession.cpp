// A clean session joins the engine to the real socket component: its events reach the engine,
// and a session given up leaves the server's mailbox alone and hears nothing more.

#include "e2e/CleanRig.h"
#include "platform/core/SocketError.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Each test scripts a POP3 server on loopback, starts it listening and only then builds a
// CleanRig, because the rig takes the port that server.port() gives. Tests that run to the end
// call rig.clean() with a time limit; the two that abandon call start() and abandon() on the
// session themselves, to step in midway. The rig's window records status texts, boxes, log entries
// and outcomes, and the checks compare these with the script. Settings such as security, resolver
// and timeouts go in before the clean starts.
class TestCleanSession : public QObject {
    Q_OBJECT
private slots:
    void eventsReachTheEngine();
    void signalsFollowTheClean();
    void abandonClosesWithoutQuitAndSilencesEvents();
    void abandonWhileLookingUpDropsTheAttempt();
    void connectionFailuresAreTold_data();
    void connectionFailuresAreTold();
};

void TestCleanSession::eventsReachTheEngine() {
    ScriptedPop3Server server;
    // The refused HELO does not end the login: USER follows it. The server then closes instead of
    // answering, so "USER bob" is the last status and the close ends the clean with an error box.
    server.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"), server.port());
    rig.state.Security = SecurityMode::None;
    QVERIFY(rig.clean(5000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    // The list is compared whole, so a lost, extra or reordered event fails here. Commands sent
    // and replies received both appear as status texts.
    QCOMPARE(rig.window.statusTexts(),
             QStringList({"Finding 127.0.0.1", "Finding 127.0.0.1", "Connecting to 127.0.0.1",
                          "Connected to 127.0.0.1", "+OK ready", "HELO bob", "-ERR", "USER bob"}));
    QCOMPARE(rig.window.boxes, QStringList{"error Connection closed by server !!"});
}

void TestCleanSession::signalsFollowTheClean() {
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
    server.expectLine("PASS pw").send("+OK").expectLine("STAT").send("+OK 2 300");
    server.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig.state.Security = SecurityMode::None;
    // The script answers each DELE before it expects the next, so commands have to go out one at a
    // time.
    rig.state.Pipelining = PipeliningMode::Off;
    rig.state.Rounds = RoundsMode::Off; // one session: the script plays once
    struct Step {
        QString status;
        qint32 done;
        qint32 total;
        bool operator==(const Step&) const = default;
    };
    QList<Step> steps;
    QList<CleanOutcome> ended;
    // Stays -1 if the signal never comes; 0 would mean that listeners heard of the end before the
    // window did.
    qsizetype toldBefore = -1;
    connect(&rig.session, &CleanSession::progress, this,
            [&](const QString& status, qint32 done, qint32 total) {
                steps << Step{status, done, total};
            });
    // The slot runs during the emit, so the number of outcomes is read at that very moment and
    // shows who was told first.
    connect(&rig.session, &CleanSession::ended, this, [&](const CleanOutcome& o) {
        ended << o;
        toldBefore = rig.window.outcomes.size();
    });
    QVERIFY(rig.clean(5000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));

    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].end, CleanEnd::Deleted);
    QCOMPARE(ended[0].marked, 2);
    QCOMPARE(toldBefore, 1); // the window first, then the listeners
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.first(), (Step{"Finding 127.0.0.1", 0, 0}));
    QVERIFY(steps.contains(Step{"2 message(s) detected, total 300 byte(s)", 0, 0}));
    QVERIFY(steps.contains(Step{"Message 1 deleted", 1, 2}));
    QVERIFY(steps.contains(Step{"Message 2 deleted", 2, 2}));
    QCOMPARE(steps.last(), (Step{QString(), 0, 0})); // the status line and the progress cleared
    // Every status text the window was shown, in its order.
    QStringList statuses;
    // A progress signal carries text and figures together, so a change of figures alone can repeat
    // the text. Empty texts are skipped and neighbours that are equal count once: A, A, B, ""
    // becomes A, B.
    for (const Step& step : steps)
        if (!step.status.isEmpty() && (statuses.isEmpty() || statuses.last() != step.status))
            statuses << step.status;
    QStringList shown;
    for (const QString& text : rig.window.statusTexts())
        if (shown.isEmpty() || shown.last() != text)
            shown << text;
    QCOMPARE(statuses, shown);
}

void TestCleanSession::abandonClosesWithoutQuitAndSilencesEvents() {
    ScriptedPop3Server server;
    // The pause holds back the -ERR, which leaves time to abandon while the reply to HELO is still
    // due.
    server.send("+OK ready").expectLine("HELO bob").pause(200).send("-ERR").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("pw"), server.port());
    rig.state.Security = SecurityMode::None;
    rig.session.start();
    QVERIFY(server.waitForReceived("HELO bob\r\n"));
    // Taken once HELO has reached the server, so that the later comparison shows just what
    // abandon() and the late events added.
    const QStringList before = rig.window.log;

    rig.session.abandon();
    QVERIFY(!rig.connection.connected());
    QVERIFY(server.waitForClientClose());
    // The script has to play out, late reply included, before silence proves anything; the wait
    // after it lets the event loop deliver whatever is left.
    QVERIFY(server.waitForScriptEnd());
    QTest::qWait(100);
    // Raised by hand on the socket, since the closed connection would not bring a failure by
    // itself.
    emit rig.socket.onError(ESocketError::asynchronous(wsa::ConnectionReset));
    // The clean ended as abandoned, giving the button back; neither the reply, the close nor a
    // failure reached the engine after that.
    QCOMPARE(rig.window.log, before + QStringList{"enable 1"});
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Abandoned);
    // No QUIT was sent. In POP3 a server carries out deletions only after QUIT, so closing without
    // it leaves the mailbox as it was.
    QCOMPARE(server.received(), QByteArray("HELO bob\r\n"));
}

void TestCleanSession::abandonWhileLookingUpDropsTheAttempt() {
    ScriptedPop3Server server;
    server.send("+OK ready").stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@mailhost"), QStringLiteral("pw"), server.port());
    rig.socket.setResolver(TableResolver::loopback({QStringLiteral("mailhost")}));
    rig.session.start(); // the answer comes from the event loop, after this
    rig.session.abandon();
    QVERIFY(!rig.socket.Active());
    // Taken after abandon(), so what the abandoning itself logged is included and anything the
    // lookup's answer adds would show.
    const QStringList before = rig.window.log;
    QTest::qWait(200);
    QCOMPARE(server.sessionCount(), 0); // the lookup's answer connected nothing
    QCOMPARE(rig.window.log, before);
}

void TestCleanSession::connectionFailuresAreTold_data() {
    // How the server, or the way to it, fails: a name the lookup does not find ("nowhere"), a
    // lookup that never answers, or a script of the server's.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");
    const QString addr = QStringLiteral("error Cannot assign requested address !!");
    QTest::newRow("name not found") << "nowhere"
                                    << "" << addr + QStringLiteral("\nThe host nowhere was not found.");
    // The same number for an address that is none: nothing was looked up, so nothing is said of a name.
    QTest::newRow("numeric address that is none") << "0.0.0.0"
                                                  << "" << addr;
    QTest::newRow("lookup and connect past the deadline") << "slowhost"
                                                          << ""
                                                          << "error The server did not answer in time !!";
    QTest::newRow("reset after the greeting") << "127.0.0.1"
                                              << "reset"
                                              << "error Connection reset by server !!";
    QTest::newRow("no reply in time") << "127.0.0.1"
                                      << "stall"
                                      << "error The server did not answer in time !!";
}

void TestCleanSession::connectionFailuresAreTold() {
    QFETCH(QString, host);
    QFETCH(QString, how);
    QFETCH(QString, box);
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("HELO bob");
    // Rows with an empty "how" also get the stalling script, but they expect the clean to fail
    // before a greeting matters.
    if (how == QLatin1String("reset"))
        server.reset();
    else
        server.stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("bob@") + host, QStringLiteral("pw"), server.port());
    rig.state.Security = SecurityMode::None;
    // The empty table finds no name, which is what "nowhere" needs; the silent resolver never
    // answers, so only the deadline can end that attempt.
    rig.socket.setResolver(host == QLatin1String("slowhost") ? TableResolver::silent()
                                                             : std::make_shared<TableResolver>(Answers()));
    // Both limits of 300 ms are far below the 10000 ms given to clean(), so the socket's own
    // timeout ends the waiting rows, not the rig's.
    rig.socket.setConnectTimeout(300);
    rig.socket.setReplyTimeoutLimit(300);
    QVERIFY(rig.clean(10000));
    QCOMPARE(rig.window.boxes, QStringList{box});
    QCOMPARE(rig.window.status, QString());
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::SocketFailure);
    // The window's entry starts with the kind of box and the outcome holds the text alone. Section
    // 1 onwards drops the first word: "error Connection reset by server !!" gives "Connection
    // reset by server !!".
    QCOMPARE(rig.window.outcomes[0].boxText, box.section(u' ', 1));
}

QTEST_GUILESS_MAIN(TestCleanSession)
#include "tst_cleansession.moc"
