// What the front end asks is what the engine does: the plan, who gives the go-ahead, the
// credential read where it is sent, and the connection settings, all taken from the request.

#include "clean/CleanFixture.h"
#include "clean/WindowRequest.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::CleanPlan)
Q_DECLARE_METATYPE(plsr::Confirmation)

namespace {

// The window's request, started, connected and logged in up to the STAT command.
void startLoggedIn(CleanFixture& f, const CleanRequest& request) {
    f.engine.start(request);
    f.connection.isConnected = true;
    f.engine.wsSockConnect();
    f.play(loginReplies());
}

} // namespace

class TestCleanRequest : public QObject {
    Q_OBJECT
private slots:
    void planAndGoAhead_data();
    void planAndGoAhead();
    void countingStillNeedsTheLogin();
    void credentialIsReadWhereItIsSent();
    void connectionSettingsComeFromTheRequest();
};

void TestCleanRequest::planAndGoAhead_data() {
    QTest::addColumn<CleanPlan>("plan");
    QTest::addColumn<Confirmation>("confirmation");
    QTest::addColumn<bool>("optionChecked"); // the window's "&Confirmation Before Delete"
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status"); // the status line once the clean has ended

    const QString counted = QStringLiteral("2 message(s) detected, total 300 byte(s)");
    const QStringList asked{"confirm Are you sure to empty 'bob' mailbox ?",
                            "information All message(s) have been deleted."};
    const QStringList done{"information All message(s) have been deleted."};
    const QStringList none;
    const auto all = CleanPlan::DeleteAll;
    const auto ask = Confirmation::AskWindow;

    // Counting answers no question whatever the window's option says, empty or not.
    QTest::newRow("count only") << CleanPlan::CountOnly << ask << true << QByteArray("+OK 2 300\r\n")
                                << CleanEnd::Counted << none << counted;
    QTest::newRow("count only, empty")
        << CleanPlan::CountOnly << ask << true << QByteArray("+OK 0 0\r\n") << CleanEnd::Counted << none
        << QStringLiteral("0 message(s) detected, total 0 byte(s)");
    // No one to ask: the clean stops before the first DELE, without a box; an empty mailbox
    // needs no go-ahead.
    QTest::newRow("never ask") << all << Confirmation::NeverAsk << true << QByteArray("+OK 2 300\r\n")
                               << CleanEnd::NoGoAhead << none << counted;
    QTest::newRow("never ask, empty")
        << all << Confirmation::NeverAsk << true << QByteArray("+OK 0 0\r\n") << CleanEnd::AlreadyEmpty
        << QStringList{"information Mailbox already empty !!"}
        << QStringLiteral("0 message(s) detected, total 0 byte(s)");
    QTest::newRow("already confirmed")
        << all << Confirmation::AlreadyConfirmed << true << QByteArray("+OK 2 300\r\n") << CleanEnd::Deleted
        << done << QString();
    QTest::newRow("ask, option on") << all << ask << true << QByteArray("+OK 2 300\r\n") << CleanEnd::Deleted
                                    << asked << QString();
    QTest::newRow("ask, option off") << all << ask << false << QByteArray("+OK 2 300\r\n")
                                     << CleanEnd::Deleted << done << QString();
}

void TestCleanRequest::planAndGoAhead() {
    QFETCH(CleanPlan, plan);
    QFETCH(Confirmation, confirmation);
    QFETCH(bool, optionChecked);
    QFETCH(QByteArray, stat);
    QFETCH(CleanEnd, end);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    CleanFixture f(optionChecked);
    CleanRequest request = windowRequest(f.state, f.window);
    request.plan = plan;
    request.confirmation = confirmation;
    startLoggedIn(f, request);
    f.serverSays(stat);
    const bool deletes = end == CleanEnd::Deleted;
    if (deletes)
        f.play({"+OK\r\n", "+OK\r\n", QuitAccepted});

    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, end);
    QCOMPARE(f.window.boxes, boxes);
    QCOMPARE(f.window.status, status);
    QCOMPARE(f.connection.commands().mid(LoginCommands.size()),
             deletes ? QStringList({"DELE 1", "DELE 2", "QUIT"}) : QStringList());
    QCOMPARE(o.quitSent, deletes);
    QCOMPARE(f.connectionEnd(), QStringLiteral("close")); // never a QUIT without deletions
    QVERIFY(f.window.cleanEnabled);
}

void TestCleanRequest::countingStillNeedsTheLogin() {
    // A refused password is told as such, not as a count of nothing.
    CleanFixture f;
    CleanRequest request = windowRequest(f.state, f.window);
    request.plan = CleanPlan::CountOnly;
    f.engine.start(request);
    f.connection.isConnected = true;
    f.engine.wsSockConnect();
    f.play({"+OK POP3 ready\r\n", "-ERR\r\n", "+OK\r\n", "-ERR [AUTH] no\r\n"});
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::PasswordRefused);
    QCOMPARE(f.window.boxes, QStringList{"error Invalid password\n-ERR [AUTH] no"});
}

void TestCleanRequest::credentialIsReadWhereItIsSent() {
    CleanFixture f;
    f.window.password = QStringLiteral("not this one");
    QStringList given{QStringLiteral("at the click"), QStringLiteral(" at PASS ")};
    qsizetype reads = 0;
    CleanRequest request = windowRequest(f.state, f.window);
    request.credential = [&] { return given.value(reads++); };
    startLoggedIn(f, request);
    // Once at the click, to see there is one, and once for PASS, trimmed; never the window's field.
    QCOMPARE(reads, 2);
    QCOMPARE(f.connection.commands().value(2), QStringLiteral("PASS at PASS"));

    CleanFixture missing;
    CleanRequest none = windowRequest(missing.state, missing.window);
    none.credential = [] { return QStringLiteral("  "); };
    missing.engine.start(none);
    QCOMPARE(missing.window.boxes, QStringList{"error POP3 account or password missing !!"});
    QCOMPARE(missing.connection.opens, 0);
}

void TestCleanRequest::connectionSettingsComeFromTheRequest() {
    // The state holds the settings file's values; the request's win for this clean.
    CleanFixture f;
    f.state.CAFile = QStringLiteral("settings.pem");
    CleanRequest request = windowRequest(f.state, f.window);
    request.port = 2110;
    request.security = SecurityMode::Tls;
    request.caFile = QStringLiteral("request.pem");
    f.engine.start(request);
    QCOMPARE(f.connection.port, 2110);
    f.connection.isConnected = true;
    f.engine.wsSockConnect();
    QVERIFY(f.connection.log.contains(QStringLiteral("tls mailhost request.pem")));

    // Pipelining "auto" asks for the capabilities after the login, though the state says off.
    CleanFixture p;
    CleanRequest pipelined = windowRequest(p.state, p.window);
    pipelined.pipelining = PipeliningMode::Auto;
    p.engine.start(pipelined);
    p.connection.isConnected = true;
    p.engine.wsSockConnect();
    p.play({"+OK POP3 ready\r\n", "-ERR\r\n", "+OK\r\n", "+OK Logged in.\r\n"});
    QCOMPARE(p.connection.commands().last(), QStringLiteral("CAPA"));
}

QTEST_GUILESS_MAIN(TestCleanRequest)
#include "tst_cleanrequest.moc"
