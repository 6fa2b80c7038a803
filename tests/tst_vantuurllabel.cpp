// The link label: its defaults, the underline and colour rules under the mouse, what a click hands
// to the shell (and the box when nothing opens it), the pop-up menu and its "Copy", the hand
// cursor it registers, and what a screen reader finds.

#include "GuiTestMain.h"
#include "VantuURLLabel.h"
#include "platform/core/ProgramInfo.h"
#include "platform/gui/Application.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/ShellOpen.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <stdexcept>

using namespace plsr;

namespace {

// The label's starting colours. Tests that set no font colour expect Blue before a press and after
// the release; Purple is the default while the left button is held.
const QColor Blue(0x00, 0x00, 0xFF);
const QColor Purple(0x80, 0x00, 0x80);

// A label on screen, with the shell replaced by a log of what it was asked to open.
struct LabelFixture {
    TVantuURLLabel label;
    QStringList log;
    bool opens = true; // what the desktop answers
    ShellOpener previousOpener;

    LabelFixture() {
        // The lambda holds this fixture's address, so the destructor has to put the earlier opener
        // back before the log goes away.
        previousOpener = setShellOpener([this](const QString& target) {
            log << "open " + target;
            return opens;
        });
        // Connected before a test can add its own handler. Qt calls handlers in connection order,
        // so "clicked" is logged even when a later one throws.
        QObject::connect(&label, &TVantuURLLabel::clicked, [this] { log << QStringLiteral("clicked"); });
        label.resize(200, 20);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
    }
    ~LabelFixture() { setShellOpener(previousOpener); }

    // sendEvent delivers at once, so the underline can be checked right after the call, without
    // moving the real pointer.
    void mouseEnters() {
        const QPointF inside(5, 5);
        QEnterEvent enter(inside, inside, label.mapToGlobal(inside));
        QCoreApplication::sendEvent(&label, &enter);
    }
    void mouseLeaves() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
    }
    bool underlined() const { return label.font().underline(); }
};

} // namespace

// Qt Test runs the private slots as tests in the order declared; a slot ending in _data is not a
// test but supplies the rows for its namesake.
class TestVantuURLLabel : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void propertiesAndAuthor();
    void underlineUnderTheMouse_data();
    void underlineUnderTheMouse();
    void settingStaticUnderlineAgainChangesNothing();
    void leftButtonHeldShowsClickedColour();
    void rightButtonKeepsColourAndOpensPopup();
    void clickHandsTargetToShell_data();
    void clickHandsTargetToShell();
    void releaseOutsideOpensNothing();
    void doubleClickOpensOnce();
    void failingClickHandlerGoesToTheApplication();
    void copyPutsCaptionNotTarget();
    void handCursorIsRegisteredAsFive();
    void aTargetNothingOpensIsReported();
    void screenReadersFindALinkThatOpensItsTarget();
};

// Uses a bare label that is never shown, so the values come from construction alone.
void TestVantuURLLabel::defaults() {
    TVantuURLLabel label;
    QCOMPARE(label.text(), info::MakerWebSite);
    QCOMPARE(label.URLTarget(), info::MakerWebSite);
    QCOMPARE(label.ClickedColor(), Purple);
    QCOMPARE(label.fontColor(), Blue);
    QVERIFY(label.font().underline());
    QVERIFY(label.StaticUnderline());
    QVERIFY(!label.autoFillBackground());
    // Plain text means a caption that contains markup is displayed literally; a QLabel left alone
    // would guess the format.
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QVERIFY(label.popupMenu());
    QCOMPARE(label.popupMenu()->actions().size(), 1);
    QCOMPARE(label.popupMenu()->actions().first()->text(), QStringLiteral("Copy"));
}

void TestVantuURLLabel::propertiesAndAuthor() {
    // Through Qt's property system, as a form loader or a designer would set them.
    TVantuURLLabel label;
    // setProperty returns true only for a property the class declares. A misspelt name would
    // create a dynamic property and return false.
    QVERIFY(label.setProperty("URLTarget", QStringLiteral("mailto:x@example.org")));
    QVERIFY(label.setProperty("ClickedColor", QColor(Qt::red)));
    QVERIFY(label.setProperty("StaticUnderline", false));
    // The write is accepted, yet the value is ignored: reading it back below still gives the
    // built-in credit. A null string passed straight to the setter changes nothing either.
    QVERIFY(label.setProperty("Author", QStringLiteral("Somebody else, 2024")));
    QCOMPARE(label.property("URLTarget").toString(), QStringLiteral("mailto:x@example.org"));
    QCOMPARE(label.property("ClickedColor").value<QColor>(), QColor(Qt::red));
    QCOMPARE(label.property("StaticUnderline").toBool(), false);
    QCOMPARE(label.property("Author").toString(), info::LinkLabelCredit);
    label.setAuthor(QString());
    QCOMPARE(label.Author(), info::LinkLabelCredit);
}

void TestVantuURLLabel::underlineUnderTheMouse_data() {
    QTest::addColumn<bool>("staticUnderline");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("after");
    QTest::newRow("static: always") << true << true << true << true;
    QTest::newRow("not static: only while over") << false << false << true << false;
}

void TestVantuURLLabel::underlineUnderTheMouse() {
    QFETCH(bool, staticUnderline);
    QFETCH(bool, before);
    QFETCH(bool, inside);
    QFETCH(bool, after);
    LabelFixture f;
    // In the second row this must remove the default underline at once, before any mouse event,
    // because "before" is false there.
    f.label.setStaticUnderline(staticUnderline);
    QCOMPARE(f.underlined(), before);
    // The second pass shows that leaving restores a state from which entering works again.
    for (int pass = 0; pass < 2; ++pass) {
        f.mouseEnters();
        QCOMPARE(f.underlined(), inside);
        f.mouseLeaves();
        QCOMPARE(f.underlined(), after);
    }
}

void TestVantuURLLabel::settingStaticUnderlineAgainChangesNothing() {
    LabelFixture f;
    f.label.setStaticUnderline(false);
    f.mouseEnters();
    // Repeating the value while the mouse is over the label must not reapply the "no underline"
    // state, or the link would lose its underline under the pointer.
    f.label.setStaticUnderline(false);
    QVERIFY(f.underlined());
    // Back to true while the mouse is away: underlined from now on, leaving or not.
    f.mouseLeaves();
    f.label.setStaticUnderline(true);
    QVERIFY(f.underlined());
    f.mouseLeaves();
    QVERIFY(f.underlined());
}

void TestVantuURLLabel::leftButtonHeldShowsClickedColour() {
    LabelFixture f;
    // Neither the default blue nor the clicked red, so the release passes only if the label brings
    // back the colour it had before the press.
    const QColor own(0x00, 0x80, 0x00);
    f.label.setFontColor(own);
    f.label.setClickedColor(Qt::red);
    QTest::mousePress(&f.label, Qt::LeftButton, {}, {5, 5});
    QCOMPARE(f.label.fontColor(), QColor(Qt::red));
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, {5, 5});
    QCOMPARE(f.label.fontColor(), own);
}

void TestVantuURLLabel::rightButtonKeepsColourAndOpensPopup() {
    // Through the window, so that Qt itself turns the right button into a context menu request.
    LabelFixture f;
    QWindow* window = f.label.windowHandle();
    QVERIFY(window);
    QTest::mousePress(window, Qt::RightButton, {}, {5, 5});
    QCOMPARE(f.label.fontColor(), Blue);
    QTest::mouseRelease(window, Qt::RightButton, {}, {5, 5});
    QCOMPARE(f.label.fontColor(), Blue);
    // Whether the menu request follows the press or the release depends on the platform, and it
    // may arrive later, so this polls instead of checking once.
    QTRY_VERIFY(f.label.popupMenu()->isVisible());
    // An open popup would keep taking mouse input, so it is closed before the test ends.
    f.label.popupMenu()->close();
    QVERIFY(f.log.isEmpty());
}

void TestVantuURLLabel::clickHandsTargetToShell_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("log");
    const QString web = QStringLiteral("https://norvaxe.example.org/");
    QTest::newRow("web address") << web << QStringList{"clicked", "open " + web};
    // The expected entry has three spaces after "open": one from the fixture's prefix and two from
    // the target. The tab at the end survives too.
    QTest::newRow("padded: handed as it is")
        << "  " + web + "\t" << QStringList{"clicked", "open   " + web + "\t"};
    QTest::newRow("mail link") << "mailto:a@example.org"
                               << QStringList{"clicked", "open mailto:a@example.org"};
    // With nothing to open, the signal still goes out but the shell is not asked.
    QTest::newRow("empty") << QString() << QStringList{"clicked"};
    QTest::newRow("blank") << " \t\r\n " << QStringList{"clicked"};
    // U+0001 and U+001F count as blank here though QString::trimmed() would keep them, while the
    // no-break space in the next row is kept though trimmed() would strip it. A blank check built
    // on trimmed() fails both rows.
    QTest::newRow("control characters are blank")
        << QString::fromLatin1("\x01\x1f ") << QStringList{"clicked"};
    QTest::newRow("no-break space is not blank")
        << QString(QChar(0x00A0)) << QStringList{"clicked", "open " + QString(QChar(0x00A0))};
}

void TestVantuURLLabel::clickHandsTargetToShell() {
    QFETCH(QString, target);
    QFETCH(QStringList, log);
    LabelFixture f;
    f.label.setURLTarget(target);
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, {5, 5});
    QCOMPARE(f.log, log);
}

void TestVantuURLLabel::releaseOutsideOpensNothing() {
    LabelFixture f;
    QTest::mousePress(&f.label, Qt::LeftButton, {}, {5, 5});
    // y = 500 lies far below the 20-pixel label. The release still goes to the label, which must
    // drop the click, signal included, and yet restore the colour.
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, {5, 500});
    QVERIFY(f.log.isEmpty());
    QCOMPARE(f.label.fontColor(), Blue);
}

void TestVantuURLLabel::doubleClickOpensOnce() {
    // Through the window, which delivers the second press as Qt does for a real mouse.
    LabelFixture f;
    // Sends two presses and two releases, of which only one pair may lead to a click.
    QTest::mouseDClick(f.label.windowHandle(), Qt::LeftButton, {}, {5, 5});
    QCOMPARE(f.log, (QStringList{"clicked", "open " + info::MakerWebSite}));
    QCOMPARE(f.label.fontColor(), Blue);
}

void TestVantuURLLabel::failingClickHandlerGoesToTheApplication() {
    // The failure stops the click, as it would have on the desktop, and reaches the program's
    // failure hook instead of the event loop; the colour is back all the same.
    LabelFixture f;
    QStringList failures;
    // The hook captures a local list by reference, so it is cleared below before that list goes
    // out of scope.
    Application().OnException = [&](std::exception_ptr failure) {
        try {
            // An exception_ptr cannot be read directly; rethrowing it is how its message is
            // reached.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            failures << QString::fromLatin1(e.what());
        }
    };
    QObject::connect(&f.label, &TVantuURLLabel::clicked, [] { throw std::runtime_error("handler failed"); });
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, {5, 5});
    Application().OnException = {};
    QCOMPARE(failures, QStringList{"handler failed"});
    QCOMPARE(f.label.fontColor(), Blue);
    // "clicked" without an "open" entry shows that the signal comes before the shell call and that
    // the exception skipped the latter.
    QCOMPARE(f.log, QStringList{"clicked"});
}

void TestVantuURLLabel::copyPutsCaptionNotTarget() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* earlier = new QMimeData;
    earlier->setText(QStringLiteral("earlier"));
    // The HTML part is there to prove that Copy replaces the whole clipboard content; changing the
    // text alone would leave it behind. The clipboard takes ownership of the object.
    earlier->setHtml(QStringLiteral("<b>earlier</b>"));
    clipboard->setMimeData(earlier);

    TVantuURLLabel label;
    label.setText(QStringLiteral("tavin.orrelo@example.org"));
    label.setURLTarget(QStringLiteral("mailto:tavin.orrelo@example.org"));
    // Triggering the action runs Copy without opening the menu.
    label.popupMenu()->actions().first()->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("tavin.orrelo@example.org"));
    QVERIFY(!clipboard->mimeData()->hasHtml());
}

void TestVantuURLLabel::handCursorIsRegisteredAsFive() {
    // Puts a different cursor in the slot first, so the bitmap found afterwards must come from
    // constructing the label.
    Screen::setCursor(Screen::HandCursorId, QCursor(Qt::CrossCursor));
    TVantuURLLabel label;
    const QCursor hand = Screen::cursor(Screen::HandCursorId);
    QCOMPARE(hand.shape(), Qt::BitmapCursor);
    QCOMPARE(hand.hotSpot(), QPoint(5, 0));
    QCOMPARE(hand.pixmap().size(), QSize(32, 32));
    QCOMPARE(label.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(label.cursor().pixmap().toImage(), hand.pixmap().toImage());
    // The tip of the finger is drawn where the hot spot is.
    QCOMPARE(hand.pixmap().toImage().pixelColor(hand.hotSpot()).alpha(), 255);
    // The neighbouring id still gives the arrow, so registering the hand has not spilled into it.
    QCOMPARE(Screen::cursor(4).shape(), Qt::ArrowCursor);
}

void TestVantuURLLabel::aTargetNothingOpensIsReported() {
    ScriptedBoxes boxes;
    LabelFixture f;
    // The opener logs the request before answering, so "open" appears in the log even though it
    // reports failure.
    f.opens = false;
    f.label.setURLTarget(QStringLiteral("mailto:tavin.orrelo@example.org"));
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, {2, 2});
    QCOMPARE(f.log, (QStringList{"clicked", "open mailto:tavin.orrelo@example.org"}));
    QCOMPARE(boxes.shown,
             (QList<ShownBox>{{BoxKind::Error, "Cannot open mailto:tavin.orrelo@example.org !!"}}));

    // The second click succeeds, so the count stays at one: the box depends on the answer to each
    // click, not on an earlier failure.
    f.opens = true;
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, {2, 2});
    QCOMPARE(boxes.shown.size(), 1);
}

void TestVantuURLLabel::screenReadersFindALinkThatOpensItsTarget() {
    LabelFixture f;
    f.label.setText(QStringLiteral("Write to the author"));
    f.label.setURLTarget(QStringLiteral("mailto:tavin.orrelo@example.org"));
    // Qt's accessibility cache owns this interface, so the test must not delete it.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(&f.label);
    QVERIFY(link);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Write to the author"));
    // The caption is the name and the target is the value, so a reader can announce where the link
    // leads even when the caption does not say.
    QCOMPARE(link->text(QAccessible::Value), QStringLiteral("mailto:tavin.orrelo@example.org"));
    QVERIFY(link->state().linked);

    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // No mouse event is involved, yet the log must match that of a left click: signal first, then
    // the shell.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.log, (QStringList{"clicked", "open mailto:tavin.orrelo@example.org"}));
}

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it for its
// meta-object code to be compiled.
PLSR_GUI_TEST_MAIN(TestVantuURLLabel)
#include "tst_vantuurllabel.moc"
