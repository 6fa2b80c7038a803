// The status line: texts that change faster than the screen are painted at its pace, the
// latest always reaching the screen; the progress fill behind the text; and what a screen
// reader finds (a status bar named by its text, with the progress as its value).

#include "platform/gui/AccessibleEvents.h"
#include "platform/gui/RepaintPacer.h"
#include "platform/gui/StatusBar.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace plsr;
using test::AccessibleEvents;

namespace {

// A status bar on screen whose clock stands still unless the test moves it, and which notes
// the text of every paint.
struct Bar : QObject {
    TStatusBar bar;
    qint64 now = 1000;
    QStringList painted;

    Bar() {
        bar.pacer().setClock([this] { return now; });
        bar.resize(374, 19);
        bar.installEventFilter(this);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCoreApplication::processEvents();
        painted.clear();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted << bar.panelText();
        return false;
    }
};

// The colour across the middle of the panel, column by column.
QList<QRgb> middleRow(TStatusBar& bar) {
    const QImage image = bar.grab().toImage();
    const int y = bar.textRect().center().y();
    QList<QRgb> row;
    for (int x = 0; x < image.width(); ++x)
        row << image.pixel(x, y);
    return row;
}

} // namespace

class TestStatusBar : public QObject {
    Q_OBJECT

private slots:
    void aBurstOfTextsIsPaintedOnceAndEndsOnTheLatest();
    void aTextAfterAQuietSpellIsPaintedAtOnce();
    void progressFillsFromTheLeft_data();
    void progressFillsFromTheLeft();
    void theFillIsTheHighlightColourBehindTheText();
    void screenReadersFindAStatusBarWithItsTextAndProgress();
};

void TestStatusBar::aBurstOfTextsIsPaintedOnceAndEndsOnTheLatest() {
    AccessibleEvents events;
    Bar b;
    b.bar.setPanelText(QStringLiteral("DELE 1"));
    QCoreApplication::processEvents();
    QCOMPARE(b.painted, QStringList{"DELE 1"});

    // Within one interval on the clock, each text in a pass of its own through the event loop
    // as the replies come: nothing is painted until the interval is up...
    for (int n = 1; n <= 500; ++n) {
        b.bar.setPanelText(QStringLiteral("Message %1 deleted").arg(n));
        QCoreApplication::processEvents();
    }
    QCOMPARE(b.painted, QStringList{"DELE 1"});
    QCOMPARE(b.bar.panelText(), QStringLiteral("Message 500 deleted")); // the text itself is current

    // ... and then once, with the latest text, although nothing else comes.
    QTRY_COMPARE(b.painted.size(), 2);
    QCOMPARE(b.painted.last(), QStringLiteral("Message 500 deleted"));
    QTest::qWait(3 * int(RepaintPacer::DefaultInterval.count()));
    QCOMPARE(b.painted.size(), 2);

    // The screen reader heard of the first and the latest text, not of the 499 between.
    const auto named = events.of(&b.bar, QAccessible::NameChanged);
    QCOMPARE(named.size(), 2);
    QCOMPARE(named.first().name, QStringLiteral("DELE 1"));
    QCOMPARE(named.last().name, QStringLiteral("Message 500 deleted"));
}

void TestStatusBar::aTextAfterAQuietSpellIsPaintedAtOnce() {
    Bar b;
    b.bar.setPanelText(QStringLiteral("STAT"));
    QCoreApplication::processEvents();
    b.now += RepaintPacer::DefaultInterval.count();
    b.bar.setPanelText(QStringLiteral("3 message(s) detected, total 300 byte(s)"));
    QCoreApplication::processEvents();
    QCOMPARE(b.painted, (QStringList{"STAT", "3 message(s) detected, total 300 byte(s)"}));
    b.now += 10 * RepaintPacer::DefaultInterval.count();
    b.bar.setPanelText(QString());
    QCoreApplication::processEvents();
    QCOMPARE(b.painted.size(), 3);
    QCOMPARE(b.painted.last(), QString());
}

void TestStatusBar::progressFillsFromTheLeft_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("filled"); // share of the panel's inside

    QTest::newRow("none done") << 0 << 4 << 0.0;
    QTest::newRow("a quarter") << 1 << 4 << 0.25;
    QTest::newRow("half") << 2 << 4 << 0.5;
    QTest::newRow("all") << 4 << 4 << 1.0;
    QTest::newRow("more than all") << 9 << 4 << 1.0;
    QTest::newRow("below zero") << -3 << 4 << 0.0;
    QTest::newRow("no total") << 3 << 0 << 0.0;
    QTest::newRow("a huge mailbox") << 1'000'000'000 << 2'000'000'000 << 0.5;
}

void TestStatusBar::progressFillsFromTheLeft() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(double, filled);

    TStatusBar bar;
    bar.resize(374, 19);
    bar.setPanelText(QStringLiteral("Message 2 deleted"));
    const QList<QRgb> bare = middleRow(bar);
    bar.setProgress(done, total);
    QCOMPARE(bar.panelText(), QStringLiteral("Message 2 deleted"));
    const QList<QRgb> row = middleRow(bar);

    // The fill runs from the panel's left border for its share of the inside; the rest, the
    // border and the text's pixels outside the fill are as they were.
    const QRect inside = bar.textRect().adjusted(-2, 0, 1, 0);
    const int fillEnd = inside.left() + int(inside.width() * filled);
    QCOMPARE(bar.fillRect().width(), fillEnd - inside.left());
    for (int x = 0; x < row.size(); ++x) {
        const bool inFill = x >= inside.left() && x < fillEnd;
        if (!inFill)
            QVERIFY2(row[x] == bare[x], qPrintable(QString::number(x)));
        else if (bare[x] == bare[inside.left()]) // panel background, not a glyph
            QVERIFY2(row[x] != bare[x], qPrintable(QString::number(x)));
    }
}

void TestStatusBar::theFillIsTheHighlightColourBehindTheText() {
    TStatusBar bar;
    bar.resize(374, 19);
    QPalette colours = bar.palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::Highlight, Qt::red);
    colours.setColor(QPalette::WindowText, Qt::black);
    bar.setPalette(colours);
    bar.setAutoFillBackground(true);
    bar.setPanelText(QStringLiteral("Message 1 deleted"));
    bar.setProgress(1, 1);

    const QImage image = bar.grab().toImage();
    const QRect text = bar.textRect();
    // Past the text's end the fill shows alone: a light red, so that black text reads on it.
    const QColor fill = image.pixelColor(text.right() - 2, text.center().y());
    QCOMPARE(fill.red(), 255);
    QVERIFY(fill.green() == fill.blue());
    QVERIFY(fill.green() > 128 && fill.green() < 255);
    // The text is drawn over the fill, in its own colour.
    bool blackSeen = false;
    for (int x = text.left(); x < text.left() + 40; ++x)
        blackSeen = blackSeen || QColor(image.pixel(x, text.center().y())).value() < 96;
    QVERIFY(blackSeen);
}

void TestStatusBar::screenReadersFindAStatusBarWithItsTextAndProgress() {
    AccessibleEvents events;
    Bar b;
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&b.bar);
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::StatusBar);
    b.bar.setPanelText(QStringLiteral("Connected to 127.0.0.1"));
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Connected to 127.0.0.1"));

    QAccessibleValueInterface* value = reader->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->maximumValue().toInt(), 0); // no progress yet
    b.now += 10 * RepaintPacer::DefaultInterval.count();
    b.bar.setProgress(3, 12);
    QCOMPARE(value->currentValue().toInt(), 3);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 12);
    QCOMPARE(events.of(&b.bar, QAccessible::ValueChanged).size(), 1);

    b.now += 10 * RepaintPacer::DefaultInterval.count();
    b.bar.setProgress(0, 0);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 0);
    QCOMPARE(events.of(&b.bar, QAccessible::ValueChanged).size(), 2);
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
