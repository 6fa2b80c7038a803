// Which failures the user hears about, and that every socket failure gives the button back.

#include "clean/AppException.h"
#include "clean/CleanFixture.h"

#include <QTest>
#include <stdexcept>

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

void TestAppException::socketFailures_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("box"); // empty: none
    QTest::newRow("unresolved name")
        << "Windows socket error: Cannot assign requested address (10049), on API 'connect'"
        << "error Cannot assign requested address !!";
    QTest::newRow("refused") << "Asynchronous socket error 10061"
                             << "error Connection refused !!";
    QTest::newRow("bad address") << "Asynchronous socket error 10014"
                                 << "error Bad address !!";
    QTest::newRow("no route") << "Asynchronous socket error 10065"
                              << "error No route to host !!";
    QTest::newRow("first in order wins") << "Asynchronous socket error 10065 10061"
                                         << "error Connection refused !!";
    QTest::newRow("timed out") << "Asynchronous socket error 10060"
                               << "";
    QTest::newRow("reset") << "Asynchronous socket error 10054"
                           << "";
    QTest::newRow("no number") << "Can't change value while socket is active"
                               << "";
}

void TestAppException::socketFailures() {
    QFETCH(QString, message);
    QFETCH(QString, box);
    CleanFixture f;
    f.startConnected();
    for (const QByteArray& r : loginReplies())
        f.serverSays(r);
    f.window.log.clear();
    f.engine.wsSockError(ESocketError(message));
    QStringList expected{"enable 1", "clear"};
    if (!box.isEmpty())
        expected << box;
    QCOMPARE(f.window.log, expected);
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::SocketFailure);
    QCOMPARE(f.window.outcomes[0].socketError, message);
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
            f.engine.wsSockError(ESocketError::asynchronous(wsa::ConnectionRefused));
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
