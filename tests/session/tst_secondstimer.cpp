// The real clock of the waits between sessions: a tick for each second left, done() once after
// the last, and nothing more once a wait is stopped or replaced.

#include "session/SecondsTimer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace plsr;

class TestSecondsTimer : public QObject {
    Q_OBJECT
private slots:
    void countsDownThenIsDone();
    void noSecondsIsDoneLaterNotFromInsideTheCall();
    void aStoppedOrReplacedWaitIsNeverDone();
};

void TestSecondsTimer::countsDownThenIsDone() {
    SecondsTimer clock;
    QList<qint32> ticks;
    int done = 0;
    QElapsedTimer monotonic;
    monotonic.start();
    qint64 doneAfterMs = 0;
    clock.wait(
        2, [&](qint32 left) { ticks << left; },
        [&] {
            ++done;
            doneAfterMs = monotonic.elapsed();
        });
    QCOMPARE(ticks, QList<qint32>{2}); // the first at once, so that the status line shows it now
    QVERIFY(QTest::qWaitFor([&] { return done > 0; }, 10000));
    QCOMPARE(ticks, (QList<qint32>{2, 1}));
    // A server that counts the seconds from our last session refuses a login that comes early.
    QVERIFY2(doneAfterMs >= 2000, qPrintable(QString::number(doneAfterMs)));
    QTest::qWait(1200);
    QCOMPARE(done, 1);
}

void TestSecondsTimer::noSecondsIsDoneLaterNotFromInsideTheCall() {
    SecondsTimer clock;
    int ticks = 0;
    int done = 0;
    clock.wait(
        0, [&](qint32) { ++ticks; }, [&] { ++done; });
    QCOMPARE(done, 0);
    QVERIFY(QTest::qWaitFor([&] { return done > 0; }, 5000));
    QCOMPARE(ticks, 0);
}

void TestSecondsTimer::aStoppedOrReplacedWaitIsNeverDone() {
    SecondsTimer clock;
    int firstDone = 0;
    int secondDone = 0;
    clock.wait(
        1, [](qint32) {}, [&] { ++firstDone; });
    clock.wait(
        0, [](qint32) {}, [&] { ++secondDone; });
    QVERIFY(QTest::qWaitFor([&] { return secondDone > 0; }, 5000));
    clock.wait(
        1, [](qint32) {}, [&] { ++firstDone; });
    clock.stop();
    QTest::qWait(1500);
    QCOMPARE(firstDone, 0);
    QCOMPARE(secondDone, 1);
}

QTEST_GUILESS_MAIN(TestSecondsTimer)
#include "tst_secondstimer.moc"
