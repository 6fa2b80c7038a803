// The About box: its texts at their places, fitting their controls, its links, its OK button,
// and the menu's showing of it, modally, then gone.

#include "GuiTestMain.h"
#include "VantuURLLabel.h"
#include "platform/core/ProgramInfo.h"
#include "platform/gui/Application.h"
#include "platform/gui/ShellOpen.h"
#include "uAbout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace plsr;

namespace {

// Data rows can hold only a name, since no box exists when they are built, so the name is turned
// into a member here. An unknown name gives a null pointer, which labels() checks before using it.
QLabel* labelNamed(TAboutForm& box, const QByteArray& name) {
    const QMap<QByteArray, QLabel*> labels{
        {"Label1", box.Label1},
        {"Label2", box.Label2},
        {"Label3", box.Label3},
        {"Label4", box.Label4},
        {"Label5", box.Label5},
        {"Label6", box.Label6},
        {"Label7", box.Label7},
        {"Label8", box.Label8},
        {"VantuURLLabel1", box.VantuURLLabel1},
        {"VantuURLLabel2", box.VantuURLLabel2},
    };
    return labels.value(name);
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void theBox();
    void labels_data();
    void labels();
    void labelsDoNotOverlap();
    void titleFont();
    void links();
    void linksFromTheKeyboard();
    void iconIsTheProgramsIcon();
    void okClosesTheBox();
    void menuShowsItModallyAndDestroysIt();
};

// The box is never shown here: size, place and flags must already be right when the constructor
// returns.
void TestAbout::theBox() {
    TAboutForm box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About Pelsaran"));
    QCOMPARE(box.size(), QSize(325, 206));
    // Equal smallest and largest sizes are what keep the user from resizing the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(box.font().pixelSize(), 11);
    QCOMPARE(box.Bevel1->geometry(), QRect(46, 70, 271, 99));
    QCOMPARE(box.Bevel1->frameShape(), QFrame::Box);
    // The centres are compared by the sum of the horizontal and vertical distances.
    // QRect::center() works in whole pixels, so being one pixel off in both directions gives 1 + 1
    // = 2 and still passes.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY((box.geometry().center() - screen.center()).manhattanLength() <= 2);
}

void TestAbout::labels_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<bool>("framed"); // inside Bevel1
    QTest::newRow("name") << QByteArray("Label1") << "Pelsaran" << QPoint(52, 8) << false;
    QTest::newRow("purpose") << QByteArray("Label2") << "The easy way to clean up your mailbox"
                             << QPoint(52, 34) << false;
    QTest::newRow("version") << QByteArray("Label7") << "Version: 1.22" << QPoint(52, 50) << false;
    QTest::newRow("author") << QByteArray("Label3") << "Author: " + info::AuthorName << QPoint(52, 74)
                            << true;
    QTest::newRow("copyright") << QByteArray("Label4") << info::CopyrightLine << QPoint(52, 90) << true;
    QTest::newRow("status") << QByteArray("Label8") << "Status: Freeware" << QPoint(52, 106) << true;
    QTest::newRow("mail") << QByteArray("Label5") << "E-Mail:" << QPoint(52, 130) << true;
    // For the two links the x given here is a lower bound, not an exact place: labels() lets them
    // stand further right when the caption before them is wide in the font used.
    QTest::newRow("mail link") << QByteArray("VantuURLLabel1") << info::AuthorMail << QPoint(90, 130) << true;
    QTest::newRow("web") << QByteArray("Label6") << "Web site:" << QPoint(52, 146) << true;
    QTest::newRow("web link") << QByteArray("VantuURLLabel2") << info::MakerWebSite << QPoint(98, 146)
                              << true;
}

void TestAbout::labels() {
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(bool, framed);
    // The box takes the desktop's sans-serif face, whichever it is: a wide and a narrow one.
    const QFont desktop = QApplication::font();
    // Each family gets a box of its own, because the layout is measured again only when a new box
    // is built.
    for (const QString& family :
         {desktop.family(), QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans")}) {
        // A family that is not installed would be replaced by another font, and the checks would
        // then say nothing about it, so it is passed over.
        if (!QFontDatabase::hasFamily(family))
            continue;
        QApplication::setFont(QFont(family));
        TAboutForm box;
        // The desktop's font goes back before the first check. A failed check returns from the
        // function at once and would otherwise leave the changed font to the tests that follow.
        QApplication::setFont(desktop);
        QLabel* label = labelNamed(box, name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->y(), place.y());
        if (qobject_cast<TVantuURLLabel*>(label))
            QVERIFY2(label->x() >= place.x(), qPrintable(family)); // further right only after a long caption
        else
            QCOMPARE(label->x(), place.x());
        QVERIFY(!label->autoFillBackground());
        const QFontMetrics metrics(label->font());
        QVERIFY2(label->width() >= metrics.horizontalAdvance(text), qPrintable(family));
        QVERIFY(label->height() >= metrics.height());
        // Shrinking the frame by one pixel on each side leaves out its drawn line: (46, 70, 271,
        // 99) becomes (47, 71, 269, 97). A framed label may touch the inside of the line but not
        // cover it.
        const QRect area = framed ? box.Bevel1->geometry().adjusted(1, 1, -1, -1) : box.rect();
        QVERIFY2(area.contains(label->geometry()), qPrintable(family));
    }
}

void TestAbout::labelsDoNotOverlap() {
    // Each caption ends before its link begins, and the lines do not run into each other.
    TAboutForm box;
    // QRect::right() is the last pixel inside, x + width - 1. A caption at 52 that is 38 wide ends
    // at 89, so a link starting at 90 passes although nothing separates them.
    QVERIFY(box.Label5->geometry().right() < box.VantuURLLabel1->x());
    QVERIFY(box.Label6->geometry().right() < box.VantuURLLabel2->x());
    // The list runs from top to bottom, by y from 8 to 146, not by label number. Only neighbours
    // are compared, so a new line must be put in at its height for the check to mean anything.
    const QList<QLabel*> column{box.Label1, box.Label2, box.Label7, box.Label3,
                                box.Label4, box.Label8, box.Label5, box.Label6};
    for (qsizetype i = 1; i < column.size(); ++i)
        QVERIFY2(!column[i - 1]->geometry().intersects(column[i]->geometry()), qPrintable(column[i]->text()));
}

void TestAbout::titleFont() {
    TAboutForm box;
    const QFont font = box.Label1->font();
    QVERIFY(font.italic());
    QCOMPARE(font.pixelSize(), 21);
    // The hint is compared and not a family name, because which serif face is found depends on the
    // fonts installed.
    QCOMPARE(font.styleHint(), QFont::Serif);
    QCOMPARE(box.Label2->font().pixelSize(), 11);
    QVERIFY(!box.Label2->font().italic());
}

void TestAbout::links() {
    TAboutForm box;
    QStringList opened;
    // The replacement opener only notes the target, so no mail program or browser starts. It holds
    // a reference to the local list and has to be taken out again before that list goes.
    const ShellOpener previous = setShellOpener([&](const QString& target) {
        opened << target;
        return true;
    });
    for (TVantuURLLabel* link : {box.VantuURLLabel1, box.VantuURLLabel2}) {
        QVERIFY(link->StaticUnderline());
        QVERIFY(link->font().underline());
        QCOMPARE(link->font().pixelSize(), 11);
        QCOMPARE(link->fontColor(), QColor(0x00, 0x00, 0xFF));
        QCOMPARE(link->ClickedColor(), QColor(0x80, 0x00, 0x80));
        // The click is sent straight to the label, so the box need not be visible.
        QTest::mouseClick(link, Qt::LeftButton, {}, {2, 2});
    }
    setShellOpener(previous);
    QCOMPARE(box.VantuURLLabel1->URLTarget(), "mailto:" + info::AuthorMail);
    // The order follows the loop above, and the exact list also shows that one click opens its
    // target once.
    QCOMPARE(opened, (QStringList{"mailto:" + info::AuthorMail, info::MakerWebSite}));
}

void TestAbout::linksFromTheKeyboard() {
    // Tab goes OK, the mail link, the web link, OK; Enter or Space opens a link and leaves the
    // box open (it does not press the default button as well).
    TAboutForm box;
    QStringList opened;
    const ShellOpener previous = setShellOpener([&](const QString& target) {
        opened << target;
        return true;
    });
    box.show();
    // Without an active window there is no focus widget, and the key presses below would have
    // nowhere to go.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QCOMPARE(QApplication::focusWidget(), box.btnOK);
    // Each key goes to whichever widget has the focus at that moment, so every step relies on the
    // one before it having moved the focus correctly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box.VantuURLLabel1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box.VantuURLLabel2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box.btnOK);
    setShellOpener(previous);
    // Two entries for four kinds of step: Tab opened nothing, and Return and Space opened one link
    // each.
    QCOMPARE(opened, (QStringList{"mailto:" + info::AuthorMail, info::MakerWebSite}));
    QVERIFY(box.isVisible());
}

// The application's icon is shared by all windows and is read when a box is built, hence a new box
// after each change and the earlier icon put back at the end.
void TestAbout::iconIsTheProgramsIcon() {
    const QIcon earlier = QGuiApplication::windowIcon();
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(red));
    {
        TAboutForm box;
        QCOMPARE(box.imgIcon->geometry(), QRect(8, 12, 32, 32));
        // Pixel (16, 16) is the middle of the 32 by 32 picture, away from any blending at its
        // edges.
        QCOMPARE(box.imgIcon->pixmap().toImage().pixelColor(16, 16), QColor(Qt::red));
    }
    QGuiApplication::setWindowIcon(QIcon());
    {
        // Without a window icon the program's own picture, or nothing where it has none.
        TAboutForm box;
        QCOMPARE(box.imgIcon->pos(), QPoint(8, 12));
        QCOMPARE(box.imgIcon->pixmap().isNull(), programIcon().isNull());
    }
    QGuiApplication::setWindowIcon(earlier);
}

void TestAbout::okClosesTheBox() {
    TAboutForm box;
    QCOMPARE(box.btnOK->text(), QStringLiteral("&OK"));
    QCOMPARE(box.btnOK->geometry(), QRect(242, 175, 75, 25));
    QVERIFY(box.btnOK->isDefault());
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QCOMPARE(QApplication::focusWidget(), box.btnOK);
    // Enter presses the default button.
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(!box.isVisible());
    // The same box is shown again: OK has only hidden it, so the mouse can be tried on it too. A
    // click needs no focus, so waiting for exposure is enough.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.btnOK, Qt::LeftButton);
    QVERIFY(!box.isVisible());
}

// showAboutBox() does not return until the box is closed, so the test acts from timers that fire
// inside the box's own event loop.
void TestAbout::menuShowsItModallyAndDestroysIt() {
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    bool sawModalBox = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
        // Before the box is up there is no modal widget and the cast gives null; the next tick, 10
        // ms later, tries again.
        if (!box)
            return;
        poll.stop();
        // The result is kept in a flag because a QVERIFY in here would return only from the
        // lambda. It must be read before the click, which ends the box.
        sawModalBox = box->isModal() && box->parent() == &owner;
        box->btnOK->click();
    });
    poll.start();
    // Should the box never appear modally, the test fails instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    giveUp.start(10000);
    showAboutBox(&owner);
    QVERIFY(sawModalBox);
    // A box that was merely hidden would still be found among the owner's children.
    QVERIFY(owner.findChildren<TAboutForm*>().isEmpty());
}

PLSR_GUI_TEST_MAIN(TestAbout)
#include "tst_about.moc"
