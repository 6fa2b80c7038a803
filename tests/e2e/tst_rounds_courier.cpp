// A clean in rounds against Courier's POP3 daemon, which answers QUIT with "+OK" and removes the
// messages a moment later: the check that logs in meanwhile still sees some of them, looks again
// and finds them gone. Every message is counted once, none is sent DELE twice, and the clean ends
// as it should, with the mailbox empty.

#include "e2e/CleanRig.h"
#include "support/CourierServer.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestRoundsCourier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void removalAfterTheOkIsCountedOnce();

private:
    CourierServer server_;
};

void TestRoundsCourier::initTestCase() {
    if (!CourierServer::available())
        QSKIP("Courier's POP3 daemon is not unpacked: scripts/run-tests unpacks it into build-deps/");
    QVERIFY2(server_.start(QStringLiteral("bob"), QStringLiteral("secret")),
             qPrintable(server_.errorString()));
}

void TestRoundsCourier::removalAfterTheOkIsCountedOnce() {
    constexpr int Messages = 20000;
    QVERIFY2(server_.maildir().addMessages(Messages), qPrintable(server_.maildir().errorString()));
    CleanRig rig(QStringLiteral("bob@127.0.0.1"), QStringLiteral("secret"), server_.port(), false);
    rig.state.Security = SecurityMode::None;
    rig.state.Rounds = RoundsMode::Auto;
    QVERIFY(rig.clean(60000));
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.count, Messages);
    QCOMPARE(o.marked, Messages); // no DELE twice for one message
    QCOMPARE(o.removed, Messages);
    QCOMPARE(o.rounds, 1);
    QVERIFY(QTest::qWaitFor([&] { return server_.runningSessions() == 0; }, 20000));
    QCOMPARE(server_.maildir().messageCount(), 0);
}

QTEST_GUILESS_MAIN(TestRoundsCourier)
#include "tst_rounds_courier.moc"
