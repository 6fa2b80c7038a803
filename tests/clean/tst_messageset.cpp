// Message numbers as runs: numbers in any order become ascending runs with repeats dropped,
// consecutive replies extend the last run, and the walk gives every number once, in order.

#include "clean/MessageSet.h"

#include <QTest>
#include <limits>

using namespace plsr;

using Runs = QList<MessageSet::Run>;
// Lets the runs be a test column. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(Runs)

class TestMessageSet : public QObject {
    Q_OBJECT
private slots:
    void fromNumbers_data();
    void fromNumbers();
    void appendExtendsTheLastRun();
    void within();
    void contains();
};

void TestMessageSet::fromNumbers_data() {
    QTest::addColumn<QList<qint32>>("numbers");
    QTest::addColumn<Runs>("runs");
    const qint32 top = std::numeric_limits<qint32>::max();
    QTest::newRow("none") << QList<qint32>{} << Runs{};
    QTest::newRow("one") << QList<qint32>{7} << Runs{{7, 7}};
    QTest::newRow("consecutive, shuffled") << QList<qint32>{3, 1, 2, 4} << Runs{{1, 4}};
    // Sorted without repeats this is 2, 3, 5: 2 and 3 join into one run, 5 stands alone.
    QTest::newRow("repeats") << QList<qint32>{5, 2, 5, 2, 3} << Runs{{2, 3}, {5, 5}};
    QTest::newRow("gaps") << QList<qint32>{10, 1, 2, 9, 40} << Runs{{1, 2}, {9, 10}, {40, 40}};
    // Nothing lies above the largest number, so testing for a neighbour by adding one to it would
    // overflow.
    QTest::newRow("the largest number") << QList<qint32>{top, top - 1, 1} << Runs{{1, 1}, {top - 1, top}};
}

void TestMessageSet::fromNumbers() {
    QFETCH(QList<qint32>, numbers);
    QFETCH(Runs, runs);
    const MessageSet set = MessageSet::of(numbers);
    QCOMPARE(set.runs(), runs);
    // The expected list is built without the class. Sorting comes first because std::unique drops
    // only repeats that are side by side.
    QList<qint32> ascending = numbers;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    QCOMPARE(set.numbers(), ascending);
    QCOMPARE(set.size(), ascending.size());
}

// A million replies in order cost one run; a refusal in between splits the marked ones in two.
void TestMessageSet::appendExtendsTheLastRun() {
    MessageSet marked;
    MessageSet refused;
    // The condition picks the set itself, not a copy, so 500 goes to the refused ones and the
    // other 999999 to the marked.
    for (qint32 no = 1; no <= 1000000; ++no)
        (no == 500 ? refused : marked).append(no);
    QCOMPARE(marked.runs(), (Runs{{1, 499}, {501, 1000000}}));
    QCOMPARE(refused.runs(), (Runs{{500, 500}}));
    QCOMPARE(marked.size(), 999999);
}

void TestMessageSet::within() {
    const MessageSet set = MessageSet::of({1, 2, 3, 8, 9, 20});
    // Both bounds count: the run 1 to 3 is cut to 2 to 3, 8 to 9 stays whole and 20 drops out.
    QCOMPARE(set.within(2, 9).runs(), (Runs{{2, 3}, {8, 9}}));
    QCOMPARE(set.within(4, 7).runs(), Runs{});
    // A last number below the first is an empty span, not an error.
    QCOMPARE(set.within(1, 0).runs(), Runs{});
    QCOMPARE(MessageSet::range(1, 0).runs(), Runs{});
}

void TestMessageSet::contains() {
    const MessageSet set = MessageSet::of({2, 3, 8});
    for (const qint32 no : {2, 3, 8})
        QVERIFY(set.contains(no));
    // These lie before, between and after the runs 2 to 3 and 8, next to their edges.
    for (const qint32 no : {0, 1, 4, 7, 9})
        QVERIFY(!set.contains(no));
    QVERIFY(!MessageSet().contains(1));
}

QTEST_APPLESS_MAIN(TestMessageSet)
#include "tst_messageset.moc"
