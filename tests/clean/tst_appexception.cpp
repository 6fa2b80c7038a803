// What the user hears of each failure, and that every socket failure gives the button back.

#include "clean/AppException.h"
#include "clean/CleanFixture.h"

#include <QTest>
#include <stdexcept>
#include <vector>

using namespace plsr;
using namespace plsr::test;

class TestAppException : public QObject {
    Q_OBJECT
private slots:
    void socketFailures_data();
    void socketFailures();
    void otherFailuresChangeNothing();
    void failureDuringBoxStopsTheStep();
    void failureWhileIdleGivesNoSecondOutcome();
};

namespace {

struct FailureRow {
    const char* name;
    ESocketError failure;
    const char* box; // empty: none
};

// As the socket layer raises them: the number in the text, the system's words beside it.
const std::vector<FailureRow>& failureRows() {
    static const std::vector<FailureRow> rows{
        {"unresolved name",
         ESocketError::fromCall(wsa::AddressNotAvailable, "Cannot assign requested address", "connect")
             .hostNotFound("nowhere.example.org"),
         "error Cannot assign requested address !!\nThe host nowhere.example.org was not found."},
        {"numeric address that is none",
         ESocketError::fromCall(wsa::AddressNotAvailable, "Cannot assign requested address", "connect"),
         "error Cannot assign requested address !!"},
        {"refused", ESocketError::asynchronous(wsa::ConnectionRefused, "Connection refused"),
         "error Connection refused !!"},
        {"bad address", ESocketError::asynchronous(wsa::Fault), "error Bad address !!"},
        {"no route", ESocketError::asynchronous(wsa::HostUnreachable), "error No route to host !!"},
        {"first in order wins", ESocketError("Asynchronous socket error 10065 10061"),
         "error Connection refused !!"},
        {"timed out", ESocketError::asynchronous(wsa::TimedOut, "Connection timed out"),
         "error The server did not answer in time !!"},
        {"connect timed out at once",
         ESocketError::fromCall(wsa::TimedOut, "Connection timed out", "connect"),
         "error The server did not answer in time !!"},
        {"reset", ESocketError::asynchronous(wsa::ConnectionReset, "Connection reset by peer"),
         "error Connection reset by server !!"},
        {"another failure, in the system's words",
         ESocketError::asynchronous(wsa::NetworkUnreachable, "Network is unreachable"),
         "error Connection failed !!\nNetwork is unreachable"},
        {"another failure of a call", ESocketError::fromCall(10013, "Permission denied", "connect"),
         "error Connection failed !!\nPermission denied"},
        // With no words for the number, the failure's own text is better than none.
        {"another failure, no words known", ESocketError::asynchronous(10107),
         "error Connection failed !!\nAsynchronous socket error 10107"},
        {"no number", ESocketError::activeChange(), ""},
    };
    return rows;
}

} // namespace

void TestAppException::socketFailures_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < failureRows().size(); ++i)
        QTest::newRow(failureRows()[i].name) << int(i);
}

void TestAppException::socketFailures() {
    QFETCH(int, row);
    const FailureRow& r = failureRows()[std::size_t(row)];
    const QString box = QString::fromUtf8(r.box);
    CleanFixture f;
    f.startConnected();
    for (const QByteArray& reply : loginReplies())
        f.serverSays(reply);
    f.window.log.clear();
    f.connection.fails(r.failure);
    QStringList expected{"enable 1", "clear"};
    if (!box.isEmpty())
        expected << box;
    QCOMPARE(f.window.log, expected);
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SocketFailure);
    QCOMPARE(f.window.outcomes[0].socketError, r.failure.message());
    QCOMPARE(f.window.outcomes[0].boxText, box.section(u' ', 1));
    // The clean is over: a late reply to STAT is awaited by nobody, and nothing answers it.
    f.connection.sent.clear();
    f.serverSays("+OK 2 20\r\n");
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.window.outcomes.size(), 1);
}

void TestAppException::otherFailuresChangeNothing() {
    CleanFixture f;
    f.startConnected();
    f.serverSays("+OK\r\n");
    f.window.log.clear();
    f.engine.AppException(std::make_exception_ptr(std::runtime_error("Unable to write to /x/plsr.ini")));
    f.engine.AppException(std::make_exception_ptr(42));
    QVERIFY(f.window.log.isEmpty());
    QVERIFY(!f.window.cleanEnabled);
    QCOMPARE(f.state.Step, qint32(AwaitHeloReply));
}

void TestAppException::failureDuringBoxStopsTheStep() {
    // The connection fails while the confirmation box is open: the clean ends once it is
    // answered, with the failure's own box, and nothing is sent.
    CleanFixture f;
    f.window.whileBoxOpen = [&](const QString& box) {
        if (box.startsWith(QLatin1String("confirm"))) {
            f.connection.fails(ESocketError::asynchronous(wsa::ConnectionRefused));
            QVERIFY(!f.window.cleanEnabled); // not yet: the question is still open
        }
    };
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 2 20\r\n"});
    QCOMPARE(f.connection.commands().last(), QStringLiteral("STAT"));
    QCOMPARE(f.window.boxes,
             QStringList({"confirm Are you sure to empty 'bob' mailbox ?", "error Connection refused !!"}));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QVERIFY(f.window.cleanEnabled);
    QCOMPARE(f.window.outcomes.size(), 1);
}

void TestAppException::failureWhileIdleGivesNoSecondOutcome() {
    CleanFixture f;
    f.startConnected();
    f.play(loginReplies() + QByteArrayList{"+OK 0 0\r\n"});
    // A late report about the connection the clean has closed: the clean told its outcome once.
    f.engine.wsSockError(ESocketError::asynchronous(wsa::ConnectionRefused));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::AlreadyEmpty);
}

QTEST_APPLESS_MAIN(TestAppException)
#include "tst_appexception.moc"
