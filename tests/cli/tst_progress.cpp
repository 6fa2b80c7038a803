// The progress of the deletions: the bar's text, how often it is redrawn whatever the mailbox
// size, and the lines a log gets instead.

#include "cli/Progress.h"

#include <QTest>

using namespace plsr::cli;

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void barText_data();
    void barText();
    void barRedrawsAtMostTenTimesASecond();
    void milestonesEveryTenth();
};

void TestProgress::barText_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("bar");
    QTest::newRow("start") << 0 << 1000 << qint64(0) << "[..........]  0/1000";
    // 250 in 2 s: 125 msg/s, 750 left take 6 s.
    QTest::newRow("quarter") << 250 << 1000 << qint64(2000) << "[##........]  250/1000  125 msg/s  0:06 left";
    // Time left rounds up, so that it never says 0:00 before the end.
    QTest::newRow("almost") << 999 << 1000 << qint64(60000) << "[#########.]  999/1000  16 msg/s  0:01 left";
    QTest::newRow("hours") << 1 << 100000 << qint64(1000) << "[..........]  1/100000  1 msg/s  1666:39 left";
    QTest::newRow("done") << 7 << 7 << qint64(3500) << "[##########]  7/7  2 msg/s  0:00 left";
    QTest::newRow("too soon for a rate") << 5 << 10 << qint64(50) << "[#####.....]  5/10";
}

void TestProgress::barText() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, bar);
    QCOMPARE(progressBar(done, total, elapsedMs, 10), bar);
}

void TestProgress::barRedrawsAtMostTenTimesASecond() {
    // 100,000 replies within two seconds, as a fast server gives them.
    ProgressBar bar;
    const qint32 total = 100000;
    int draws = 0;
    qint64 lastDraw = -1000;
    QString last;
    for (qint32 done = 1; done <= total; ++done) {
        const qint64 now = qint64(done) * 2000 / total;
        if (const std::optional<QString> line = bar.update(done, total, now)) {
            QVERIFY2(now - lastDraw >= ProgressBar::kMinIntervalMs || done == total, qPrintable(*line));
            lastDraw = now;
            last = *line;
            ++draws;
        }
    }
    QVERIFY2(draws <= 22, qPrintable(QString::number(draws)));
    QVERIFY2(last.contains(QLatin1String("100000/100000")), qPrintable(last)); // ends complete

    // A slow server: every reply is drawn.
    ProgressBar slow;
    for (qint32 done = 1; done <= 5; ++done)
        QVERIFY(slow.update(done, 5, done * 1000));
}

void TestProgress::milestonesEveryTenth() {
    ProgressMilestones milestones;
    QStringList lines;
    for (qint32 done = 1; done <= 25; ++done)
        if (const std::optional<QString> line = milestones.update(done, 25))
            lines << *line;
    QCOMPARE(lines.size(), 10);
    // Marked, not deleted: nothing is before QUIT.
    QCOMPARE(lines.first(), QStringLiteral("Marking messages for deletion: 3 of 25"));
    QCOMPARE(lines.last(), QStringLiteral("Marking messages for deletion: 25 of 25"));

    // Each stage in its own words, with its own tenths.
    ProgressMilestones headers(ProgressStage::ReadingHeaders);
    QCOMPARE(headers.update(3000, 10000),
             std::optional<QString>(QStringLiteral("Reading message headers: 3000 of 10000")));
    QCOMPARE(headers.update(3500, 10000), std::nullopt);
    QCOMPARE(ProgressMilestones(ProgressStage::ReadingList).update(10, 10),
             std::optional<QString>(QStringLiteral("Reading the message list: 10 of 10")));

    // One message: one line, at the end; and nothing for a total of 0.
    ProgressMilestones one;
    QCOMPARE(one.update(1, 1),
             std::optional<QString>(QStringLiteral("Marking messages for deletion: 1 of 1")));
    QCOMPARE(one.update(1, 1), std::nullopt);
    QCOMPARE(ProgressMilestones().update(0, 0), std::nullopt);
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
