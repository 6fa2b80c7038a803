// The three message boxes: titles, icons, buttons and the default one; the answers that Enter,
// Esc, the access keys and the title bar's close button give; the box centred on the screen with
// its text wrapped at half the screen's width; and the script seam that answers boxes in tests.

#include "platform/gui/AccessibleEvents.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

using namespace plsr;

// Lets the enums travel through test data columns. The macro has to stand outside any namespace
// and before the first use of the type in a column.
Q_DECLARE_METATYPE(plsr::BoxKind)
Q_DECLARE_METATYPE(plsr::BoxAnswer)

namespace {

// Runs action on the box once its nested loop is running, as a user at the keyboard would.
void whenBoxIsUp(std::function<void(MessageDialog&)> action) {
    // The zero timer fires when an event loop next runs, which is the box's own, so this must be
    // called before the call that blocks. The action is copied into the lambda, because this
    // function has returned by then. One call serves one box.
    QTimer::singleShot(0, [action] {
        auto* box = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        action(*box);
    });
}

// Builds the expected icon from the box's own style and icon size, so the comparison holds under
// whatever style the test runs with. It gives an image because pixmaps have no comparison by
// content.
QImage iconImage(QStyle::StandardPixmap which, const QWidget& on) {
    const int size = on.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &on);
    return on.style()->standardIcon(which, nullptr, &on).pixmap(size, size).toImage();
}

} // namespace

// Most cases show a real box: the user's steps are queued with whenBoxIsUp, then a blocking call
// shows the box and returns its answer. The script case puts ScriptedBoxes in the place of real
// windows, and the cases on looks and screen readers examine a box without a blocking call.
class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void looks_data();
    void looks();
    void keys_data();
    void keys();
    void titleBarCloseGivesTheEscapeAnswer_data();
    void titleBarCloseGivesTheEscapeAnswer();
    void centredOnTheScreenAndWrappedAtHalfItsWidth_data();
    void centredOnTheScreenAndWrappedAtHalfItsWidth();
    void theBoxFunctionsWaitForTheAnswer();
    void aHelpButtonOpensItsPageAndLeavesTheBoxOpen();
    void scriptAnswersInOrderAndRecords();
    void screenReadersReadTheBoxAsAnAlert_data();
    void screenReadersReadTheBoxAsAnAlert();
};

void TestMessageBoxes::looks_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");

    QTest::newRow("error") << BoxKind::Error << "Error" << int(QStyle::SP_MessageBoxCritical)
                           << QStringList{"OK"} << "OK";
    QTest::newRow("information") << BoxKind::Information << "Information"
                                 << int(QStyle::SP_MessageBoxInformation) << QStringList{"OK"} << "OK";
    // The captions carry their access key marks, which the Alt+N row of the keys test relies on.
    QTest::newRow("confirmation") << BoxKind::Confirmation << "Confirm" << int(QStyle::SP_MessageBoxQuestion)
                                  << QStringList{"&Yes", "&No"} << "&Yes";
}

void TestMessageBoxes::looks() {
    QFETCH(BoxKind, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);

    MessageDialog box(kind, QStringLiteral("Mailbox already empty !!"));
    QCOMPARE(box.windowTitle(), title);
    QCOMPARE(box.text(), QStringLiteral("Mailbox already empty !!"));
    QVERIFY(box.isModal());
    QCOMPARE(box.iconLabel()->pixmap().toImage(), iconImage(static_cast<QStyle::StandardPixmap>(icon), box));

    // Both lists are compared whole: captions fixes the number and order of the buttons, and
    // defaults fails when no button is the default as well as when two are.
    QStringList captions;
    QStringList defaults;
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
        captions << button->text();
        if (button->isDefault())
            defaults << button->text();
    }
    QCOMPARE(captions, buttons);
    QCOMPARE(defaults, QStringList{defaultButton});
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

void TestMessageBoxes::keys_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<QString>("keys"); // sent one after the other to the box's focused button
    QTest::addColumn<BoxAnswer>("answer");

    QTest::newRow("error, Enter") << BoxKind::Error << "Enter" << BoxAnswer::Ok;
    QTest::newRow("error, Esc") << BoxKind::Error << "Esc" << BoxAnswer::Ok;
    QTest::newRow("information, Enter") << BoxKind::Information << "Enter" << BoxAnswer::Ok;
    // A box with a single button has no other way out, so Esc counts as OK.
    QTest::newRow("information, Esc") << BoxKind::Information << "Esc" << BoxAnswer::Ok;
    QTest::newRow("confirm, Enter") << BoxKind::Confirmation << "Enter" << BoxAnswer::Yes;
    QTest::newRow("confirm, Space") << BoxKind::Confirmation << "Space" << BoxAnswer::Yes;
    QTest::newRow("confirm, Esc") << BoxKind::Confirmation << "Esc" << BoxAnswer::No;
    // Tab moves the focus from Yes to No, and Enter then presses the focused button, not the one
    // that was the default at the start.
    QTest::newRow("confirm, Tab Enter") << BoxKind::Confirmation << "Tab Enter" << BoxAnswer::No;
    QTest::newRow("confirm, Alt+N") << BoxKind::Confirmation << "Alt+N" << BoxAnswer::No;
    QTest::newRow("confirm, N") << BoxKind::Confirmation << "N" << BoxAnswer::No;
    // With the focus on No, the bare letter must still reach Yes, without Alt.
    QTest::newRow("confirm, Tab Y") << BoxKind::Confirmation << "Tab Y" << BoxAnswer::Yes;
}

void TestMessageBoxes::keys() {
    QFETCH(BoxKind, kind);
    QFETCH(QString, keys);
    QFETCH(BoxAnswer, answer);

    MessageDialog box(kind, QStringLiteral("Are you sure to empty 'bob' mailbox ?"));
    whenBoxIsUp([keys](MessageDialog& shown) {
        // Keys sent before the box is active and has a focused widget would have no target, so
        // both are waited for.
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        QTRY_VERIFY(shown.focusWidget());
        // The focus is read again for each key, because Tab moves it. For "Alt+N" the last letter
        // is counted from A: N is 13 further on, which gives Key_N. A name that fits no branch
        // sends its first letter in lower case, so "Y" types y.
        for (const QString& key : keys.split(u' ')) {
            QWidget* target = shown.focusWidget();
            if (key == QLatin1String("Enter"))
                QTest::keyClick(target, Qt::Key_Return);
            else if (key == QLatin1String("Esc"))
                QTest::keyClick(target, Qt::Key_Escape);
            else if (key == QLatin1String("Tab"))
                QTest::keyClick(target, Qt::Key_Tab);
            else if (key == QLatin1String("Space"))
                QTest::keyClick(target, Qt::Key_Space);
            else if (key.startsWith(QLatin1String("Alt+")))
                QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_A + (key.back().unicode() - u'A')),
                                Qt::AltModifier);
            else
                QTest::keyClick(target, key.front().toLower().toLatin1());
        }
    });
    // Keeps a box that the keys fail to close from blocking the run: after five seconds it is
    // ended with -1. Whatever answer run() makes of that could happen to equal the expected one,
    // so the timer must also still be active afterwards.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &box, [&box] { box.done(-1); });
    giveUp.start(5000);
    QCOMPARE(box.run(), answer);
    QVERIFY(giveUp.isActive()); // answered by the keys, not by the watchdog
}

void TestMessageBoxes::titleBarCloseGivesTheEscapeAnswer_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<BoxAnswer>("answer");
    QTest::newRow("error") << BoxKind::Error << BoxAnswer::Ok;
    QTest::newRow("confirmation") << BoxKind::Confirmation << BoxAnswer::No;
}

void TestMessageBoxes::titleBarCloseGivesTheEscapeAnswer() {
    QFETCH(BoxKind, kind);
    QFETCH(BoxAnswer, answer);

    MessageDialog box(kind, QStringLiteral("text"));
    // close() sends the same close event as the title bar's button.
    whenBoxIsUp([](MessageDialog& shown) { shown.close(); });
    QCOMPARE(box.run(), answer);
    // The free function must agree with what the box really answered.
    QCOMPARE(escapeAnswer(kind), answer);
}

void TestMessageBoxes::centredOnTheScreenAndWrappedAtHalfItsWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");

    QTest::newRow("short") << "Invalid password" << false;
    // Twelve times 38 characters, with spaces where the lines can break.
    QTest::newRow("long sentence") << QString("Are you sure to empty 'bob' mailbox ? ").repeated(12) << true;
    // The 400 letters hold no space, so the line has to break inside the word.
    QTest::newRow("one long word") << "Are you sure to empty '" + QString(400, u'b') + "' mailbox ?" << true;
}

void TestMessageBoxes::centredOnTheScreenAndWrappedAtHalfItsWidth() {
    QFETCH(QString, text);
    QFETCH(bool, wraps);

    MessageDialog box(BoxKind::Confirmation, text);
    QRect geometry;
    int frameSlack = 0;
    QWidget* message = box.findChild<QWidget*>(QStringLiteral("text"));
    QVERIFY(message);
    // Position and frame are read while the box is up, since the native window and its frame
    // margins exist once it is shown. done(0) then ends run(), whose answer does not matter here.
    whenBoxIsUp([&geometry, &frameSlack](MessageDialog& shown) {
        geometry = shown.frameGeometry();
        const QMargins frame = shown.windowHandle()->frameMargins();
        // The widest side of the frame, plus one pixel for the rounding of the two centres:
        // margins of 4, 28, 4 and 4 give 29.
        frameSlack = 1 + std::max({frame.left(), frame.top(), frame.right(), frame.bottom()});
        shown.done(0);
    });
    box.run();

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The wrap limit comes from the whole screen, while the centre below is that of the area left
    // free by panels. On a screen 1280 pixels wide the limit is 640, and wrapped text must be
    // wider than 480.
    const int halfScreen = screen->geometry().width() / 2;
    // The frame is added by the desktop once the box is up, so its centre may be off by the
    // frame's own width.
    const QPoint offCentre = geometry.center() - screen->availableGeometry().center();
    QVERIFY2(qAbs(offCentre.x()) <= frameSlack && qAbs(offCentre.y()) <= frameSlack,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QVERIFY(message->width() <= halfScreen);
    const int oneLine = message->fontMetrics().height();
    if (wraps) {
        QVERIFY(message->height() > oneLine);
        QVERIFY(message->width() > halfScreen * 3 / 4); // lines are filled, not broken early
    } else {
        QVERIFY(message->height() < 2 * oneLine);
        // A short text gets a label as wide as the text itself, give or take a pixel, and not the
        // full half screen.
        QVERIFY(qAbs(message->width() - message->fontMetrics().horizontalAdvance(text)) <= 1);
    }
}

void TestMessageBoxes::theBoxFunctionsWaitForTheAnswer() {
    // The click is queued before the question is asked, because the box function returns after the
    // answer and not before. No must come back as false, and Yes, in the next round, as true.
    whenBoxIsUp([](MessageDialog& shown) {
        QCOMPARE(shown.windowTitle(), QStringLiteral("Confirm"));
        shown.button(BoxAnswer::No)->click();
    });
    QVERIFY(!askConfirmationBox(QStringLiteral("Are you sure to empty 'bob' mailbox ?")));

    whenBoxIsUp([](MessageDialog& shown) { shown.button(BoxAnswer::Yes)->click(); });
    QVERIFY(askConfirmationBox(QStringLiteral("Are you sure to empty 'bob' mailbox ?")));

    // The error box gives no answer to compare, so seen proves that a box with the right title and
    // text was up.
    bool seen = false;
    whenBoxIsUp([&seen](MessageDialog& shown) {
        seen =
            shown.windowTitle() == QLatin1String("Error") && shown.text() == QLatin1String("Bad address !!");
        shown.button(BoxAnswer::Ok)->click();
    });
    showErrorBox(QStringLiteral("Bad address !!"));
    QVERIFY(seen);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMessageBoxes::scriptAnswersInOrderAndRecords() {
    // The two scripts are nested on purpose: boxes go to the inner one while it lives, and its end
    // at the closing brace hands them back to this one.
    ScriptedBoxes outer;
    {
        ScriptedBoxes script;
        QStringList openWhile;
        script.whileOpen = [&openWhile](const ShownBox& box) { openWhile << box.text; };
        // One answer is set for three later boxes and the first question; "first" uses it up, so
        // "third" falls back to Yes.
        script.setNextAnswer(BoxAnswer::No);

        QVERIFY(!askConfirmationBox(QStringLiteral("first")));
        showInformationBox(QStringLiteral("second"));
        QVERIFY(askConfirmationBox(QStringLiteral("third"))); // the script has run out: the default, Yes
        showErrorBox(QStringLiteral("fourth"));

        QCOMPARE(script.shown, (QList<ShownBox>{{BoxKind::Confirmation, "first"},
                                                {BoxKind::Information, "second"},
                                                {BoxKind::Confirmation, "third"},
                                                {BoxKind::Error, "fourth"}}));
        // The callback must run once for each box, in the order shown.
        QCOMPARE(openWhile, (QStringList{"first", "second", "third", "fourth"}));
        QVERIFY(!QApplication::activeModalWidget());
    }
    // The inner script is gone: boxes go to the one that was there before it.
    showErrorBox(QStringLiteral("after"));
    // The list holds "after" alone, so none of the four inner boxes was recorded here as well.
    QCOMPARE(outer.shown, (QList<ShownBox>{{BoxKind::Error, "after"}}));
}

void TestMessageBoxes::screenReadersReadTheBoxAsAnAlert_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("error") << BoxKind::Error << "Connection refused !!";
    QTest::newRow("information") << BoxKind::Information << "All message(s) have been deleted.";
    QTest::newRow("confirmation") << BoxKind::Confirmation << "Are you sure to empty 'bob' mailbox ?";
}

void TestMessageBoxes::screenReadersReadTheBoxAsAnAlert() {
    QFETCH(BoxKind, kind);
    QFETCH(QString, text);

    // The recorder is made before the box, so that an alert raised too early, while the box is
    // being built, would be caught.
    plsr::test::AccessibleEvents events;
    MessageDialog box(kind, text);
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(alert);
    QCOMPARE(alert->role(), QAccessible::AlertMessage);
    QCOMPARE(alert->text(QAccessible::Name), boxTitle(kind));
    QCOMPARE(alert->text(QAccessible::Description), text);
    // Collects the children that are read out as plain text. The message must be there exactly
    // once, and the icon must not add a text of its own.
    QStringList staticTexts;
    for (int i = 0; i < alert->childCount(); ++i)
        if (alert->child(i)->role() == QAccessible::StaticText)
            staticTexts << alert->child(i)->text(QAccessible::Name);
    QCOMPARE(staticTexts, QStringList{text});

    QVERIFY(events.of(&box, QAccessible::Alert).isEmpty());
    // open() returns at once, unlike run(), so the events can be checked here without a queued
    // action.
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(events.of(&box, QAccessible::Alert).size(), 1);
    box.reject();
}

// A box that says "see Help" gets a Help button: it opens the page named, and the box waits on
// for its own answer. A box without a page has no such button.
void TestMessageBoxes::aHelpButtonOpensItsPageAndLeavesTheBoxOpen() {
    QList<help::Request> asked;
    // The viewer records requests instead of showing pages, and refers to the local list. This
    // class has no cleanup slot, so the test puts the previous viewer back itself.
    const help::Viewer previous = help::setViewer([&](const help::Request& r) { asked << r; });
    const QUrl page(QStringLiteral("qrc:/help/oauth2.html#register"));
    MessageDialog box(BoxKind::Error,
                      QStringLiteral("Sign-in needs a client id for this server: see Help !!"));
    box.addHelpButton(page);
    QVERIFY(box.helpButton());
    QCOMPARE(box.helpButton()->text(), QStringLiteral("&Help"));
    bool openAfterHelp = false;
    // The click on Help must leave the box visible, F1 must then ask for the same page as the
    // button did, and Return on OK gives the answer that run() hands back.
    whenBoxIsUp([&](MessageDialog& shown) {
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        QTest::mouseClick(shown.helpButton(), Qt::LeftButton);
        openAfterHelp = shown.isVisible();
        QTest::keyClick(&shown, Qt::Key_F1);
        QTest::keyClick(shown.button(BoxAnswer::Ok), Qt::Key_Return);
    });
    QCOMPARE(box.run(), BoxAnswer::Ok);
    help::setViewer(previous);
    QVERIFY(openAfterHelp);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].page, page);
    QCOMPARE(asked[1].page, page);

    MessageDialog plain(BoxKind::Error, QStringLiteral("Invalid password"));
    QVERIFY(!plain.helpButton());
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
