// Nothing is lost when the connection breaks during the deletions: a real Dovecot behind a proxy
// that drops the connection (a close or a reset) around the DELE commands, swallows QUIT, or
// sees the window closed mid-deletion. Every message is still there afterwards, and the user is
// never told that the mailbox was emptied.

#include "clean/ReplyDeadline.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/DroppingProxy.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {
constexpr int Messages = 3;
const QString Success = QStringLiteral("information All message(s) have been deleted.");
} // namespace

Q_DECLARE_METATYPE(DroppingProxy::Point)
Q_DECLARE_METATYPE(DroppingProxy::Drop)

class TestNothingLost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dropped_data();
    void dropped();
    void cleanupTestCase();

private:
    DovecotServer server_;
    int users_ = 0;
};

void TestNothingLost::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestNothingLost::cleanupTestCase() {
    server_.stop();
}

void TestNothingLost::dropped_data() {
    using P = DroppingProxy::Point;
    using D = DroppingProxy::Drop;
    QTest::addColumn<P>("point");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("k");
    QTest::addColumn<D>("drop");
    QTest::addColumn<bool>("closeWindow"); // the user closes the window at the point instead
    const QByteArray dele("DELE");
    QTest::newRow("close after the reply to DELE 1") << P::AfterDeleReply << dele << 1 << D::Close << false;
    QTest::newRow("reset after the reply to DELE 2") << P::AfterDeleReply << dele << 2 << D::Reset << false;
    QTest::newRow("close before DELE 1 is forwarded") << P::BeforeCommand << dele << 1 << D::Close << false;
    QTest::newRow("reset before DELE 2 is forwarded") << P::BeforeCommand << dele << 2 << D::Reset << false;
    QTest::newRow("close after the last DELE reply")
        << P::AfterDeleReply << dele << Messages << D::Close << false;
    QTest::newRow("reset after the last DELE reply")
        << P::AfterDeleReply << dele << Messages << D::Reset << false;
    QTest::newRow("reset before QUIT is forwarded")
        << P::BeforeCommand << QByteArray("QUIT") << 1 << D::Reset << false;
    QTest::newRow("QUIT swallowed") << P::SwallowQuit << dele << 0 << D::Close << false;
    QTest::newRow("window closed mid-deletion") << P::AfterDeleReply << dele << 2 << D::Close << true;
}

void TestNothingLost::dropped() {
    QFETCH(DroppingProxy::Point, point);
    QFETCH(QByteArray, verb);
    QFETCH(int, k);
    QFETCH(DroppingProxy::Drop, drop);
    QFETCH(bool, closeWindow);
    const QString user = QStringLiteral("user%1").arg(++users_);
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY(server_.addMessages(user, Messages));

    DroppingProxy proxy(server_.port(), {point, verb, k, drop});
    QVERIFY(proxy.listen());
    CleanRig rig(user + QStringLiteral("@127.0.0.1"), QStringLiteral("secret"), proxy.port(), false);
    rig.state.Security = SecurityMode::None; // the proxy reads the commands
    if (closeWindow)
        proxy.atPoint = [&rig] { rig.session.abandon(); };

    if (closeWindow) {
        rig.session.start();
        QVERIFY(QTest::qWaitFor([&] { return proxy.reached(); }, 10000));
    } else {
        // A swallowed QUIT is waited for as long as the engine waits for any QUIT.
        QVERIFY2(rig.clean(quitDeadlineMs(Messages) + 30000), "the clean never ended");
    }
    QVERIFY(proxy.reached());
    QVERIFY2(!rig.window.boxes.contains(Success), qPrintable(rig.window.boxes.join('\n')));
    for (const CleanOutcome& o : rig.window.outcomes) {
        QVERIFY(o.end != CleanEnd::Deleted);
        QVERIFY(!o.quitConfirmed);
    }
    QVERIFY(!proxy.forwarded().contains("QUIT"));

    // Once Dovecot has let go of the session, whatever it was going to do is done.
    rig.session.abandon();
    QVERIFY(QTest::qWaitFor([&] { return proxy.serverSidesClosed(); }, 5000));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), Messages);
}

QTEST_GUILESS_MAIN(TestNothingLost)
#include "tst_nothing_lost.moc"
