// The main window: its components where the design puts them and fitting their captions, the
// keys, the menu and its handlers, the settings loaded at show time and saved at closing, and a
// clean broken off by closing the window. The engine talks to a fake connection; boxes are
// answered by the script seam.

#include "GuiTestMain.h"
#include "platform/core/ProgramInfo.h"
#include "platform/core/SocketError.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/ShellOpen.h"
#include "platform/gui/StatusBar.h"
#include "support/FakeConnection.h"
#include "uAbout.h"
#include "uSelect.h"
#include "uUtama.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>

using namespace plsr;

namespace {

// Notes what the settings file held at the moment the connection was deactivated, which tells
// whether the settings were saved before the connection went.
class WatchedConnection : public test::FakeConnection {
public:
    QString iniPath;
    QByteArray iniAtDeactivate;
    bool deactivated = false;

    // The file is read before the base class is called, so the copy shows what was on disk at the
    // start of the deactivation. If the file cannot be opened the copy stays empty.
    void deactivate() override {
        QFile file(iniPath);
        if (file.open(QIODevice::ReadOnly))
            iniAtDeactivate = file.readAll();
        deactivated = true;
        FakeConnection::deactivate();
    }
};

// The order of the members matters. The form works on the state and connection it was given, so it
// is declared last and destroyed first, while both still exist; the folder with the settings file
// goes after all of them.
struct Window {
    QTemporaryDir folder;
    CleanState state;
    WatchedConnection connection;
    std::unique_ptr<TMainForm> form;

    Window() {
        connection.iniPath = iniPath();
        // The form expects its folder with the slash at the end and keeps plsr.ini directly in it,
        // the same path that iniPath() gives.
        form = std::make_unique<TMainForm>(state, connection, folder.path() + u'/');
    }

    QString iniPath() const { return folder.filePath(QStringLiteral("plsr.ini")); }
    // Call this before the window is shown, since that is when the settings are read. A failed
    // QVERIFY here marks the test as failed but returns only from this helper, so the caller goes
    // on.
    void writeIni(const QByteArray& text) const {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A file that is missing or cannot be opened reads as empty.
    QByteArray ini() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Focus and shortcuts work only in an active window, so tests that press keys start with this.
    // The result is returned for the caller to verify, as a QVERIFY in here would not stop the
    // test.
    bool showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        return QTest::qWaitForWindowActive(form.get());
    }

    // Starts a clean of bob@mailhost and plays the server up to the first DELE.
    void cleanUpToFirstDele() {
        // Showing the window read plsr.ini, whose "Security" and "Pipelining" default to auto:
        // these replies are those of the plain dialogue, without CAPA before HELO or after PASS.
        state.Security = SecurityMode::None;
        state.Pipelining = PipeliningMode::Off;
        // The caller needs a ScriptedBoxes in scope, because the clean asks for confirmation on
        // the way and a real box would wait for a user.
        form->ePOPAcc->setText(QStringLiteral("bob@mailhost"));
        form->ePsw->setText(QStringLiteral("secret"));
        form->btnClean->click();
        // The fake connection raises no events of its own: the test sets the connected flag and
        // calls the engine's handlers by hand, in the order a real socket would.
        connection.isConnected = true;
        form->engine().wsSockConnect();
        for (const QByteArray& reply :
             {QByteArray("+OK ready\r\n"), QByteArray("-ERR Unknown command.\r\n"), QByteArray("+OK\r\n"),
              QByteArray("+OK Logged in.\r\n"), QByteArray("+OK 3 300\r\n")}) {
            // One reply is delivered per read, since each answers the command sent after the one
            // before. The -ERR refuses HELO, which does not stop the dialogue, and "+OK 3 300"
            // reports 3 messages of 300 bytes in all, after which DELE 1 goes out.
            connection.incoming += reply;
            form->engine().wsSockRead();
        }
    }
};

// An ampersand marks the access key and takes no room on screen, so it must not count in a width:
// "Pa&ssword:" is measured as "Password:". The parameter is a copy, so the control's own text
// stays as it is.
QString withoutAmpersand(QString caption) {
    return caption.remove(u'&');
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void thePasswordReachesNoScreenReader();

    void components_data();
    void components();
    void captions_data();
    void captions();
    void captionsFitTheirControls();
    void theWindowIsFixedCentredAndMinimisableOnly();
    void tabOrderAndInitialFocus();
    void initialFocusWithARememberedAccount_data();
    void initialFocusWithARememberedAccount();
    void enterInAFieldPressesTheButton_data();
    void enterInAFieldPressesTheButton();
    void ctrlQQuits();
    void accelerators_data();
    void accelerators();
    void confirmItemIsToggledByItsHandlerOnly();
    void statusLineShowsTextAsItIsWithoutResizing();

    void showingLoadsTheSettings();
    void exitAndCloseBoxBehaveTheSame_data();
    void exitAndCloseBoxBehaveTheSame();
    void closingDuringACleanSavesFirstAndSendsNoQuit();
    void closingWithUnwritableSettingsStillCloses();
    void stoppingAsksThenEndsTheCleanAsClosingWould_data();
    void stoppingAsksThenEndsTheCleanAsClosingWould();
    void escWithoutACleanAsksNothing();
    void selectMessagesOpensItsWindow_data();
    void selectMessagesOpensItsWindow();
    void selectMessagesWaitsForTheCleanUnderWay();

    void failuresReachTheEngine();
    void links_data();
    void links();
    void contentOpensTheHelpFileAtItsContents();
    void progressFillsTheStatusLine();
    void aboutShowsTheAboutBoxOwnedByTheWindow();

private:
    // A member, so that the folder exists until the last test has run; the environment variable
    // points into it all that time.
    QTemporaryDir configHome_;
};

// Qt Test runs this once, before the first test, and a failure here keeps all the tests from
// running.
void TestMainForm::initTestCase() {
    QVERIFY(configHome_.isValid());
    // Whatever falls back to the user's configuration folder stays inside the test.
    qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
    Application().setHelpFile(QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
}

// This runs after each data row, failed ones included. The openers and viewers that tests install
// refer to their local variables, so none may outlive the test that set it.
void TestMainForm::cleanup() {
    setShellOpener({});
    help::setViewer({});
}

// Any process on the accessibility bus hears what the accessibility layer is told: of the
// password field, that characters came and went, never which. The offscreen platform has no
// accessibility layer, so Qt delivers no event of its own here: the events are the ones a line
// edit sends as it is typed into, handed to whatever stands in front of the layer.
void TestMainForm::thePasswordReachesNoScreenReader() {
    static QStringList told; // what the layer was told, event by event
    told.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        QString text;
        switch (event->type()) {
        case QAccessible::TextInserted:
            text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
            break;
        case QAccessible::TextRemoved:
            text = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
            break;
        case QAccessible::TextUpdated:
            text = static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved() + u'|' +
                   static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
            break;
        case QAccessible::ValueChanged:
            text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
            break;
        default:
            text = QStringLiteral("other");
        }
        told << event->object()->objectName() + u' ' + text;
    });
    Window w; // its password field puts the filter in front of the handler above
    const QAccessible::UpdateHandler inFront = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(inFront);
    QLineEdit* field = w.form->ePsw;
    QAccessibleTextInsertEvent typed(field, 0, QStringLiteral("Se"));
    inFront(&typed);
    QAccessibleTextRemoveEvent erased(field, 1, QStringLiteral("e"));
    inFront(&erased);
    QAccessibleTextUpdateEvent replaced(field, 0, QStringLiteral("S"), QStringLiteral("Sesame9"));
    inFront(&replaced);
    QAccessibleValueChangeEvent value(field, QStringLiteral("Sesame9"));
    inFront(&value);
    QAccessibleTextCursorEvent moved(field, 3);
    inFront(&moved);
    // The account is no secret: told as it is.
    QAccessibleTextInsertEvent account(w.form->ePOPAcc, 0, QStringLiteral("bob"));
    inFront(&account);
    QCOMPARE(told, (QStringList{"ePsw **", "ePsw *", "ePsw *|*******", "ePsw *******", "ePsw other",
                                "ePOPAcc bob"}));

    field->setText(QStringLiteral("Sesame9"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Value).count(u'*'), iface->text(QAccessible::Value).size());
    if (QAccessibleTextInterface* text = iface->textInterface())
        QVERIFY(!text->text(0, text->characterCount()).contains(u'S'));
    QAccessible::installUpdateHandler(nullptr);
}

// Places are relative to the parent, not to the window. The numbers hang together: sbStatus starts
// at 139 and is 19 high, so sbMain starts at 158, and 158 + 19 = 177 is the height of the client
// area. Moving one means moving the others.
void TestMainForm::components_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("grows"); // a label that sizes itself to its caption may be larger

    QTest::newRow("Bevel1") << "Bevel1"
                            << "client" << QRect(0, 0, 374, 5) << false;
    QTest::newRow("gbLogin") << "gbLogin"
                             << "client" << QRect(7, 8, 257, 121) << false;
    QTest::newRow("Label1") << "Label1"
                            << "gbLogin" << QRect(8, 24, 196, 13) << true;
    QTest::newRow("ePOPAcc") << "ePOPAcc"
                             << "gbLogin" << QRect(8, 40, 241, 21) << false;
    QTest::newRow("Label2") << "Label2"
                            << "gbLogin" << QRect(8, 68, 49, 13) << true;
    QTest::newRow("ePsw") << "ePsw"
                          << "gbLogin" << QRect(8, 84, 241, 21) << false;
    QTest::newRow("btnClean") << "btnClean"
                              << "client" << QRect(271, 103, 97, 25) << false;
    QTest::newRow("sbStatus") << "sbStatus"
                              << "client" << QRect(0, 139, 374, 19) << false;
    QTest::newRow("sbMain") << "sbMain"
                            << "client" << QRect(0, 158, 374, 19) << false;
}

void TestMainForm::components() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(bool, grows);

    // The window is not shown, so the layout has to be complete when the constructor ends.
    Window w;
    auto* widget = w.form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->pos(), place.topLeft());
    // Labels depend on the width of the desktop's font, so for them the design size is a minimum;
    // the position is exact for all.
    if (grows) {
        QVERIFY(widget->width() >= place.width());
        QVERIFY(widget->height() >= place.height());
    } else {
        QCOMPARE(widget->size(), place.size());
    }
    // Whatever its size, a component stays inside its parent.
    QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), qPrintable(name));
}

// Captions are compared with their ampersands, because these decide the access keys that
// accelerators() presses.
void TestMainForm::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("window") << "MainForm"
                            << "Pelsaran";
    QTest::newRow("gbLogin") << "gbLogin"
                             << " Account Area ";
    QTest::newRow("Label1") << "Label1"
                            << "POP3 &account (e.g. " + info::ExampleAccount + "):";
    QTest::newRow("Label2") << "Label2"
                            << "Pa&ssword:";
    QTest::newRow("btnClean") << "btnClean"
                              << "Clean &MailBox";
    QTest::newRow("sbMain") << "sbMain"
                            << "Author: " + info::AuthorName;
    QTest::newRow("File1") << "File1"
                           << "&Program";
    QTest::newRow("SelectMessages1") << "SelectMessages1"
                                     << "&Select Messages...";
    QTest::newRow("Stop1") << "Stop1"
                           << "&Stop";
    QTest::newRow("Exit1") << "Exit1"
                           << "E&xit";
    QTest::newRow("mnRemember") << "mnRemember"
                                << "&Remember Password";
    QTest::newRow("Options1") << "Options1"
                              << "&Options";
    QTest::newRow("mnConfirm") << "mnConfirm"
                               << "&Confirmation Before Delete";
    QTest::newRow("Help1") << "Help1"
                           << "&Help";
    QTest::newRow("Content1") << "Content1"
                              << "&Content";
    QTest::newRow("ContactAuthor1") << "ContactAuthor1"
                                    << "C&ontact Author";
    QTest::newRow("NorvaxeWeb1") << "NorvaxeWeb1" << info::MakerName + " Home Page (&D)";
    QTest::newRow("PelsaranWeb1") << "PelsaranWeb1"
                                  << "&Pelsaran Home Page";
    QTest::newRow("About1") << "About1"
                            << "&About";
}

void TestMainForm::captions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);

    Window w;
    // The form is not a child of itself, so findChild() would not find it under its own name.
    QObject* object = name == QLatin1String("MainForm") ? w.form.get() : w.form->findChild<QObject*>(name);
    QVERIFY(object);
    // The casts run from the special to the general. Labels, buttons, group boxes and menus are
    // all QWidgets, so the QWidget branch has to stay last; placed earlier, it would take them and
    // compare an empty window title.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(object))
        shown = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(object))
        shown = button->text();
    else if (auto* box = qobject_cast<QGroupBox*>(object))
        shown = box->title();
    else if (auto* bar = qobject_cast<TStatusBar*>(object))
        shown = bar->panelText();
    else if (auto* menu = qobject_cast<QMenu*>(object))
        shown = menu->title();
    else if (auto* action = qobject_cast<QAction*>(object))
        shown = action->text();
    else if (auto* window = qobject_cast<QWidget*>(object))
        shown = window->windowTitle();
    QCOMPARE(shown, caption);
}

void TestMainForm::captionsFitTheirControls() {
    Window w;
    TMainForm& f = *w.form;
    QCOMPARE(f.findChild<QWidget*>(QStringLiteral("client"))->font().pixelSize(), 11);

    for (QLabel* label : {f.Label1, f.Label2}) {
        // The width is measured in the label's own font, so the check holds for whatever face the
        // desktop supplies.
        const int needed = label->fontMetrics().horizontalAdvance(withoutAmpersand(label->text()));
        QVERIFY2(needed <= label->contentsRect().width(), qPrintable(label->objectName()));
        QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->objectName()));
    }
    const int buttonText = f.btnClean->fontMetrics().horizontalAdvance(withoutAmpersand(f.btnClean->text()));
    QStyleOptionButton option;
    option.initFrom(f.btnClean);
    // The style adds its own border and padding to the text, so the bare text width would be too
    // lenient. The height is passed as 0 because only the width is compared.
    const QSize buttonNeeds = f.btnClean->style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                                                    QSize(buttonText, 0), f.btnClean);
    QVERIFY(buttonNeeds.width() <= f.btnClean->width());
    // The 16 pixels leave room for the frame at both ends of the title: with the box 257 wide, the
    // title must be narrower than 241.
    QVERIFY(f.gbLogin->fontMetrics().horizontalAdvance(f.gbLogin->title()) < f.gbLogin->width() - 16);
    QVERIFY(f.sbMain->fontMetrics().horizontalAdvance(f.sbMain->panelText()) <= f.sbMain->textRect().width());
    // Up to two pixels of excess are allowed, as a font's height includes space above and below
    // that most letters do not fill.
    QVERIFY(f.sbMain->fontMetrics().height() <= f.sbMain->textRect().height() + 2);
    // The labels' captions must not run into the fields below them.
    QVERIFY(f.Label1->geometry().bottom() < f.ePOPAcc->geometry().top());
    // Label2 starts at 68 and the field at 84, so the label can be at most 16 high: 68 + 16 - 1 =
    // 83 is the last row above the field. Label1, at 24 above 40, has the same room.
    QVERIFY(f.Label2->geometry().bottom() < f.ePsw->geometry().top());
}

void TestMainForm::theWindowIsFixedCentredAndMinimisableOnly() {
    Window w;
    TMainForm& f = *w.form;
    QCOMPARE(f.centralWidget()->size(), QSize(374, 177));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.windowIcon().isNull());
    QVERIFY(f.windowIcon().availableSizes().contains(QSize(32, 32)));
    // Only the sizes a title bar or task switcher shows: the theme's large ones cost start-up.
    for (const QSize& size : f.windowIcon().availableSizes())
        QVERIFY2(size.width() <= 48, qPrintable(QString::number(size.width())));
    // Each pair is the size asked for and the size delivered. Asking for 20 gives exactly 20,
    // while asking for 64 gives 48, the largest there is, and not an enlarged picture.
    for (const auto& [asked, drawn] : {std::pair{32, 32}, {20, 20}, {64, 48}}) {
        const QPixmap picture = f.windowIcon().pixmap(QSize(asked, asked));
        QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(drawn, drawn));
        QCOMPARE(f.windowIcon().actualSize(QSize(asked, asked)), QSize(drawn, drawn));
        // A picture of the right size could still be blank, so its middle pixel must not be fully
        // transparent.
        QVERIFY(picture.toImage().pixelColor(drawn / 2, drawn / 2).alpha() > 0);
    }

    // windowHandle() is null until the window has been created on the desktop, so the checks on
    // the native window have to come after this.
    QVERIFY(w.showActive());
    // What the window manager is told: no maximise button, and a size that cannot change.
    const QWindow* native = f.windowHandle();
    QVERIFY(!native->flags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(native->flags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(native->minimumSize(), native->maximumSize());
    QCOMPARE(native->minimumSize(), f.size());
    // The desktop adds the frame once the window is up: the centre may be off by its width.
    const QMargins frame = f.windowHandle()->frameMargins();
    // One pixel covers rounding, and the widest frame edge covers the shift the frame causes. With
    // a title bar of 30 and edges of 4, the window may be 31 pixels off in each direction.
    const int slack = 1 + std::max({frame.left(), frame.top(), frame.right(), frame.bottom()});
    // The available area leaves out panels and docks, so the window is centred in what is left of
    // the screen.
    const QPoint offCentre = f.frameGeometry().center() - f.screen()->availableGeometry().center();
    QVERIFY(qAbs(offCentre.x()) <= slack && qAbs(offCentre.y()) <= slack);
}

void TestMainForm::tabOrderAndInitialFocus() {
    Window w;
    QVERIFY(w.showActive());
    TMainForm& f = *w.form;
    QCOMPARE(QApplication::focusWidget(), f.ePOPAcc);
    // Starting from the account field, three Tabs come back to it, which shows that the order is a
    // closed ring with no other stop.
    const QList<QWidget*> order{f.ePsw, f.btnClean, f.ePOPAcc};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestMainForm::initialFocusWithARememberedAccount_data() {
    QTest::addColumn<QByteArray>("lastPop");
    QTest::addColumn<QString>("focus");
    QTest::newRow("none") << QByteArray() << "ePOPAcc";
    // Spaces alone count as no account, so the typing still starts in the account field.
    QTest::newRow("blank") << QByteArray("   ") << "ePOPAcc";
    QTest::newRow("an account") << QByteArray("bob@mail.example.org") << "ePsw";
}

void TestMainForm::initialFocusWithARememberedAccount() {
    // What is left to type is where the typing starts.
    QFETCH(QByteArray, lastPop);
    QFETCH(QString, focus);
    Window w;
    // An empty lastPop still writes the key, with nothing after the equals sign.
    w.writeIni("[settings]\r\nLastPOP=" + lastPop + "\r\n");
    QVERIFY(w.showActive());
    // The comparison is retried while events are handled, as the focus may settle a little after
    // the window becomes active.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
}

void TestMainForm::enterInAFieldPressesTheButton_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    // Return and the keypad's Enter are different key codes in Qt, so each needs a row.
    QTest::newRow("account, Return") << "ePOPAcc" << int(Qt::Key_Return);
    QTest::newRow("password, Return") << "ePsw" << int(Qt::Key_Return);
    QTest::newRow("password, keypad Enter") << "ePsw" << int(Qt::Key_Enter);
}

void TestMainForm::enterInAFieldPressesTheButton() {
    QFETCH(QString, field);
    QFETCH(int, key);
    ScriptedBoxes boxes; // the confirmation is answered Yes
    Window w;
    QVERIFY(w.showActive());
    auto* edit = w.form->findChild<QLineEdit*>(field);
    QTest::keyClick(edit, static_cast<Qt::Key>(key));
    // The empty fields are refused by the start of a clean: proof that the button ran.
    QTRY_COMPARE(boxes.shown.size(), 1);
    // The whole box is compared, kind and text, so another message appearing at this point would
    // not pass as proof.
    QCOMPARE(boxes.shown.first(), (ShownBox{BoxKind::Error, "POP3 account or password missing !!"}));

    // While a clean runs the button is disabled, and Enter does not start another.
    w.cleanUpToFirstDele();
    // The commands sent so far serve as the baseline: a second clean would add to them, and a box
    // would show up in the list emptied below.
    const QStringList sent = w.connection.commands();
    boxes.shown.clear();
    QTest::keyClick(edit, static_cast<Qt::Key>(key));
    // A press may take effect only after a delay, so the test waits a moment before concluding
    // that nothing happened.
    QTest::qWait(50);
    QCOMPARE(w.connection.commands(), sent);
    QVERIFY(boxes.shown.isEmpty());
}

void TestMainForm::ctrlQQuits() {
    Window w;
    QVERIFY(w.showActive());
    w.form->ePOPAcc->setText(QStringLiteral("carol@pop.example.org"));
    QCOMPARE(w.form->Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The key goes to the password field and not to the window, which shows that the line edit
    // does not swallow the shortcut.
    QTest::keyClick(w.form->ePsw, Qt::Key_Q, Qt::ControlModifier);
    // Closing may happen in a later pass of the event loop, so this is retried instead of checked
    // once.
    QTRY_VERIFY(!w.form->isVisible());
    QVERIFY(w.ini().contains("LastPOP=carol@pop.example.org")); // the way out through FormClose
}

void TestMainForm::accelerators_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("startIn");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<bool>("pressesTheButton");
    // For the two labels startIn differs from focusAfter, so a key that did nothing would be
    // noticed. For the button they are the same, and the press is recognised by its box.
    QTest::newRow("Alt+A") << int(Qt::Key_A) << "ePsw"
                           << "ePOPAcc" << false;
    // "&Stop" and "&Select Messages..." use S as well, but access keys inside a menu count only
    // while it is open, so they do not compete with the password label.
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "ePOPAcc"
                           << "ePsw" << false;
    // A button's access key presses it where the focus is.
    QTest::newRow("Alt+M") << int(Qt::Key_M) << "ePsw"
                           << "ePsw" << true;
}

void TestMainForm::accelerators() {
    QFETCH(int, key);
    QFETCH(QString, startIn);
    QFETCH(QString, focusAfter);
    QFETCH(bool, pressesTheButton);

    ScriptedBoxes boxes;
    Window w;
    QVERIFY(w.showActive());
    TMainForm& f = *w.form;
    f.findChild<QWidget*>(startIn)->setFocus();

    // The key is sent to the window itself; the shortcut system finds the label or button it
    // belongs to.
    QTest::keyClick(&f, static_cast<Qt::Key>(key), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focusAfter);
    if (pressesTheButton) {
        // The empty fields are refused by the start of a clean: proof that the button ran.
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first(), (ShownBox{BoxKind::Error, "POP3 account or password missing !!"}));
    } else {
        QTest::qWait(300); // longer than a button's animated click
        QVERIFY(boxes.shown.isEmpty());
    }
}

// A checkable QAction flips its own mark when triggered, and a handler that simply flipped it
// again would cancel that. So both ways in are tried, the trigger and a direct call of the
// handler, and each must end in exactly one change.
void TestMainForm::confirmItemIsToggledByItsHandlerOnly() {
    Window w;
    TMainForm& f = *w.form;
    QVERIFY(f.mnConfirm->isCheckable()); // so that the menu shows the mark
    QVERIFY(f.mnConfirm->isChecked());
    QVERIFY(f.confirmChecked());

    f.mnConfirm->trigger();
    QVERIFY(!f.mnConfirm->isChecked());
    QVERIFY(!f.confirmChecked());
    f.mnConfirm->trigger();
    QVERIFY(f.mnConfirm->isChecked());

    f.mnConfirmClick();
    QVERIFY(!f.mnConfirm->isChecked());
    f.mnConfirmClick();
    QVERIFY(f.mnConfirm->isChecked());
}

void TestMainForm::statusLineShowsTextAsItIsWithoutResizing() {
    Window w;
    QVERIFY(w.showActive());
    TMainForm& f = *w.form;
    const QSize before = f.size();
    // The text tries two things together: markup and an ampersand, which a label could interpret,
    // and 600 letters, far wider than the 374 pixels of the line.
    const QString reply = QStringLiteral("+OK <b>Dovecot</b> & friends ready ") + QString(600, u'x');
    f.showStatus(reply);
    QCOMPARE(f.sbStatus->panelText(), reply);
    // A layout change would be carried out only when events are handled, so the sizes are compared
    // after that.
    QApplication::processEvents();
    QCOMPARE(f.size(), before);
    QCOMPARE(f.sbStatus->geometry(), QRect(0, 139, 374, 19));
    f.clearStatus();
    QCOMPARE(f.sbStatus->panelText(), QString());
}

void TestMainForm::showingLoadsTheSettings() {
    Window w;
    // NeedConfirm=0 differs from what a new window shows, so finding the item unchecked proves the
    // file was read. The spaces around this account are dropped on loading.
    w.writeIni("[settings]\r\nNeedConfirm=0\r\nPort=995\r\nLastPOP=  bob@mail.example.org \r\n");
    // The step is set to one in the middle of a clean, to show that showing the window puts it
    // back to the beginning.
    w.state.Step = AwaitDeleReply;
    QVERIFY(w.showActive());
    QCOMPARE(w.form->ePOPAcc->text(), QStringLiteral("bob@mail.example.org"));
    QVERIFY(!w.form->mnConfirm->isChecked());
    QCOMPARE(w.state.POPPort, 995);
    QCOMPARE(w.state.Step, qint32(AwaitGreeting));
}

void TestMainForm::exitAndCloseBoxBehaveTheSame_data() {
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<bool>("connected");
    QTest::newRow("Exit, idle") << true << false;
    QTest::newRow("close box, idle") << false << false;
    QTest::newRow("Exit, connected") << true << true;
    QTest::newRow("close box, connected") << false << true;
}

void TestMainForm::exitAndCloseBoxBehaveTheSame() {
    QFETCH(bool, byExit);
    QFETCH(bool, connected);

    Window w;
    QVERIFY(w.showActive());
    TMainForm& f = *w.form;
    QVERIFY(QFile::exists(w.iniPath())); // created when the window was shown
    f.ePOPAcc->setText(QStringLiteral(" alice@pop.example.org "));
    f.ePsw->setText(QStringLiteral("never written"));
    f.mnConfirm->trigger();
    // Only the flag is set and no clean is started, so this covers a connection that is open while
    // the engine is idle.
    w.connection.isConnected = connected;

    if (byExit)
        f.Exit1->trigger();
    else
        QVERIFY(f.close());

    QVERIFY(!f.isVisible());
    // The connection is deactivated exactly when it was connected; closing an idle window leaves
    // it alone.
    QCOMPARE(w.connection.deactivated, connected);
    QVERIFY(w.connection.sent.isEmpty());
    QVERIFY(!w.ini().contains("never written"));

    // The next run finds the window as it was left.
    CleanState nextState;
    test::FakeConnection nextConnection;
    // The second window shares nothing with the first but the folder, so what it shows can have
    // come only from the file.
    TMainForm next(nextState, nextConnection, w.folder.path() + u'/');
    next.show();
    // Spaces typed by the user come back unchanged, unlike those around the value written by hand
    // in showingLoadsTheSettings().
    QCOMPARE(next.ePOPAcc->text(), QStringLiteral(" alice@pop.example.org "));
    QVERIFY(!next.mnConfirm->isChecked());
}

void TestMainForm::closingDuringACleanSavesFirstAndSendsNoQuit() {
    ScriptedBoxes boxes; // the confirmation is answered Yes
    Window w;
    QVERIFY(w.showActive());
    w.cleanUpToFirstDele();
    // This makes sure the clean is really in the middle of deleting; otherwise closing would prove
    // nothing about breaking one off.
    QCOMPARE(w.connection.commands().last(), QStringLiteral("DELE 1"));
    QVERIFY(!w.form->btnClean->isEnabled());

    QVERIFY(w.form->close());

    QVERIFY(w.connection.deactivated);
    // The account is in the copy taken when the deactivation began, so the settings were saved
    // first.
    QVERIFY(w.connection.iniAtDeactivate.contains("LastPOP=bob@mailhost"));
    // In POP3 the server removes marked messages only after QUIT, so a clean broken off without
    // one leaves the mailbox as it was.
    QVERIFY(!w.connection.commands().contains(QStringLiteral("QUIT")));
    // What the server does after that tells nobody: no box for a clean the user ended.
    const qsizetype shownBefore = boxes.shown.size();
    // (A failure the component reports afterwards is kept from the engine by the window's
    // session: tst_cleansession.)
    w.form->engine().wsSockDisconnect();
    // This is the reply DELE 1 was waiting for. In a running clean it would bring the next
    // command.
    w.connection.incoming = "+OK\r\n";
    w.form->engine().wsSockRead();
    QCOMPARE(boxes.shown.size(), shownBefore);
    QVERIFY(!w.connection.commands().contains(QStringLiteral("QUIT")));
}

void TestMainForm::stoppingAsksThenEndsTheCleanAsClosingWould_data() {
    QTest::addColumn<bool>("byEsc"); // else the menu item
    QTest::addColumn<bool>("yes");
    QTest::newRow("Esc, Yes") << true << true;
    QTest::newRow("Esc, No") << true << false;
    QTest::newRow("Stop, Yes") << false << true;
    QTest::newRow("Stop, No") << false << false;
}

void TestMainForm::stoppingAsksThenEndsTheCleanAsClosingWould() {
    QFETCH(bool, byEsc);
    QFETCH(bool, yes);
    ScriptedBoxes boxes; // the emptying is answered Yes
    Window w;
    QVERIFY(w.showActive());
    w.cleanUpToFirstDele();
    QVERIFY(w.form->Stop1->isEnabled());
    boxes.setNextAnswer(yes ? BoxAnswer::Yes : BoxAnswer::No);
    if (byEsc)
        QTest::keyClick(w.form->ePsw, Qt::Key_Escape);
    else
        w.form->Stop1->trigger();

    // Yes: a box then says what became of the messages (nothing went out with QUIT).
    QTRY_COMPARE(boxes.shown.size(), yes ? 3 : 2);
    QCOMPARE(boxes.shown[1], (ShownBox{BoxKind::Confirmation, "Stop the clean ?"}));
    if (yes) {
        QCOMPARE(boxes.shown[2],
                 (ShownBox{BoxKind::Information,
                           "The clean was stopped.\nThe connection was closed without QUIT; nothing was deleted."}));
        QCOMPARE(w.form->sbStatus->panelText(), QStringLiteral("Stopped: nothing was deleted"));
    }
    QCOMPARE(w.connection.deactivated, yes);
    QCOMPARE(w.form->btnClean->isEnabled(), yes);
    QCOMPARE(w.form->Stop1->isEnabled(), !yes);
    if (!yes) {
        // The clean goes on where it was.
        w.connection.incoming = "+OK\r\n";
        w.form->engine().wsSockRead();
        QCOMPARE(w.connection.commands().last(), QStringLiteral("DELE 2"));
        return;
    }
    // Nothing that comes from the server afterwards reaches the user, and no QUIT went out.
    w.connection.incoming = "+OK\r\n";
    w.form->engine().wsSockRead();
    QCOMPARE(boxes.shown.size(), 3);
    QVERIFY(!w.connection.commands().contains(QStringLiteral("QUIT")));
    QVERIFY(w.form->isVisible());
}

void TestMainForm::selectMessagesOpensItsWindow_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");
    QTest::newRow("both typed") << "bob@mailhost"
                                << "secret" << true;
    // The account is a single space, which counts as missing just as an empty one does.
    QTest::newRow("no account") << " "
                                << "secret" << false;
    QTest::newRow("no password") << "bob@mailhost"
                                 << "" << false;
}

// Ctrl+L, a key no other item or control of the window has, opens the window for the account
// typed; without an account or password, the main window's box instead.
void TestMainForm::selectMessagesOpensItsWindow() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, opens);
    ScriptedBoxes boxes;
    Window w;
    QVERIFY(w.showActive());
    // Qt triggers neither of two actions when both have the same shortcut in a window, so the key
    // must occur once among all the actions.
    QList<QKeySequence> keys;
    for (const QAction* action : w.form->findChildren<QAction*>())
        if (!action->shortcut().isEmpty())
            keys << action->shortcut();
    QCOMPARE(keys.count(QKeySequence(Qt::CTRL | Qt::Key_L)), 1);
    QCOMPARE(w.form->SelectMessages1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));

    w.form->ePOPAcc->setText(account);
    w.form->ePsw->setText(password);
    QTest::keyClick(w.form->ePsw, Qt::Key_L, Qt::ControlModifier);
    TSelectForm* select = w.form->selectForm();
    // selectForm() is null until a selection window has been opened, so it tells both outcomes
    // apart.
    QCOMPARE(select != nullptr, opens);
    if (!opens) {
        QCOMPARE(boxes.shown,
                 (QList<ShownBox>{{BoxKind::Error, QStringLiteral("POP3 account or password missing !!")}}));
        return;
    }
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(select->isVisible());
    QVERIFY(select->isWindow());
    QCOMPARE(select->windowModality(), Qt::WindowModal);
    // The fake counts how often it was asked to open. It has not been told that it is connected,
    // so no command can have been sent yet.
    QCOMPARE(w.connection.opens, 1); // the clean of the chosen messages has begun
    QCOMPARE(w.connection.host, QStringLiteral("mailhost"));
    QCOMPARE(select->accountText(), account);
    QCOMPARE(select->passwordText(), password); // read from the main window's field, kept nowhere else
    // Closing the main window closes the selection's too, and its clean sends nothing more.
    w.form->close();
    QVERIFY(!select->isVisible());
    QVERIFY(w.connection.sent.isEmpty());
    // The main window's own clean is untouched.
    QVERIFY(w.form->btnClean->isEnabled());
}

// One clean at a time: a second session would find the mailbox in use.
void TestMainForm::selectMessagesWaitsForTheCleanUnderWay() {
    ScriptedBoxes boxes; // the confirmation is answered Yes
    Window w;
    QVERIFY(w.showActive());
    w.cleanUpToFirstDele();
    QVERIFY(!w.form->SelectMessages1->isEnabled());
    // Two ways are tried: the shortcut, which the disabled item ignores, and a direct call of the
    // handler, which bypasses the item and so has to refuse by itself.
    QTest::keyClick(w.form->ePsw, Qt::Key_L, Qt::ControlModifier);
    w.form->SelectMessages1Click();
    QVERIFY(!w.form->selectForm());
    // The one opening belongs to the clean already running.
    QCOMPARE(w.connection.opens, 1);
}

void TestMainForm::escWithoutACleanAsksNothing() {
    ScriptedBoxes boxes;
    Window w;
    QVERIFY(w.showActive());
    QVERIFY(!w.form->Stop1->isEnabled());
    QTest::keyClick(w.form->ePsw, Qt::Key_Escape);
    // The wait gives a question that came late the time to appear before its absence is checked.
    QTest::qWait(50);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(w.form->isVisible());
}

void TestMainForm::closingWithUnwritableSettingsStillCloses() {
    // A plain file stands where both folders should be: nothing can be written under it, even
    // for root.
    QTemporaryDir scratch;
    // A path below an ordinary file can be neither created nor opened, whatever the user's rights,
    // whereas a folder without write permission would not stop root.
    const QString blocker = scratch.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The variable applies to the whole process, so it is kept and put back for the tests that
    // follow.
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (blocker + QStringLiteral("/config")).toLocal8Bit());

    CleanState state;
    WatchedConnection connection;
    connection.iniPath = blocker + QStringLiteral("/program/plsr.ini");
    // With the flag set, closing has to deactivate the connection, which later shows that the
    // failed save did not cut the closing short.
    connection.isConnected = true;
    {
        // The inner block ends the form's life before the environment is restored, so everything
        // it does, its destruction included, happens with both folders unusable.
        TMainForm form(state, connection, blocker + QStringLiteral("/program/"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ePOPAcc->setText(QStringLiteral("bob@mailhost"));
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }
    qputenv("XDG_CONFIG_HOME", savedConfigHome);
    QVERIFY(connection.deactivated);
    QVERIFY(connection.sent.isEmpty());
}

void TestMainForm::failuresReachTheEngine() {
    ScriptedBoxes boxes;
    Window w;
    TMainForm& f = *w.form;
    // The button and the status text are put by hand as they are during a clean, so that the
    // failure handler has something visible to undo.
    f.btnClean->setEnabled(false);
    f.showStatus(QStringLiteral("STAT"));

    // A socket failure that escapes a handler goes to the application's hook, which the window
    // pointed at the engine's failure handler when it was made.
    Application().HandleException(
        std::make_exception_ptr(ESocketError::asynchronous(wsa::ConnectionRefused)));
    QVERIFY(f.btnClean->isEnabled());
    QCOMPARE(f.sbStatus->panelText(), QString());
    QCOMPARE(boxes.shown, (QList<ShownBox>{{BoxKind::Error, "Connection refused !!"}}));

    // Anything else is dropped without a word.
    f.btnClean->setEnabled(false);
    // The status is not looked at again: the button staying disabled and the box count staying at
    // 1 show that the engine was not called.
    Application().HandleException(std::make_exception_ptr(std::runtime_error("not a socket failure")));
    QVERIFY(!f.btnClean->isEnabled());
    QCOMPARE(boxes.shown.size(), 1);
}

void TestMainForm::links_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opens"); // whether the desktop has a program for the target
    // Two rounds over three items give six rows; the second round has the opener report that
    // nothing could open the target.
    for (bool opens : {true, false}) {
        const char* how = opens ? "opened" : "nothing opens it";
        QTest::addRow("ContactAuthor1, %s", how) << "ContactAuthor1"
                                                 << "mailto:" + info::AuthorMail << opens;
        QTest::addRow("NorvaxeWeb1, %s", how) << "NorvaxeWeb1" << info::MakerWebSite << opens;
        QTest::addRow("PelsaranWeb1, %s", how) << "PelsaranWeb1" << info::ProductWebPage << opens;
    }
}

void TestMainForm::links() {
    QFETCH(QString, item);
    QFETCH(QString, target);
    QFETCH(bool, opens);

    ScriptedBoxes boxes;
    QStringList opened;
    // The opener notes the target and returns the outcome the row asks for. It refers to local
    // variables, and cleanup() takes it out after the row.
    setShellOpener([&](const QString& t) {
        opened << t;
        return opens;
    });
    Window w;
    w.form->findChild<QAction*>(item)->trigger();
    QCOMPARE(opened, QStringList{target});
    if (opens)
        QVERIFY(boxes.shown.isEmpty());
    else
        QCOMPARE(boxes.shown, (QList<ShownBox>{{BoxKind::Error, "Cannot open " + target + " !!"}}));
}

void TestMainForm::contentOpensTheHelpFileAtItsContents() {
    QList<help::Request> asked;
    help::setViewer([&](const help::Request& r) { asked << r; });
    Window w;
    // The first of three requests; the menu item needs no visible window, while the F1 presses
    // below do.
    w.form->Content1->trigger();
    // F1, the desktop's help key, from wherever the focus is in the window.
    QCOMPARE(w.form->Content1->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QVERIFY(w.showActive());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    w.form->ePsw->setFocus();
    QTest::keyClick(w.form->ePsw, Qt::Key_F1);
    // One request from the menu and one from each F1, so a key that asked twice or not at all
    // would change the count.
    QCOMPARE(asked.size(), 3);
    for (const help::Request& request : asked) {
        QCOMPARE(request.helpFile, QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
        QCOMPARE(request.command, help::HELP_CONTENTS);
        QCOMPARE(request.data, quintptr(0));
    }
}

void TestMainForm::progressFillsTheStatusLine() {
    Window w;
    TMainForm& f = *w.form;
    f.showStatus(QStringLiteral("Message 250 deleted"));
    f.showProgress(250, 1000);
    QCOMPARE(f.sbStatus->progressDone(), 250);
    QCOMPARE(f.sbStatus->progressTotal(), 1000);
    // Two pixels of the width are not part of the fill: of 374, 372 remain, and 250 of 1000 is a
    // quarter, so the fill is 93 wide.
    QCOMPARE(f.sbStatus->fillRect().width(), (f.sbStatus->width() - 2) / 4);
    QCOMPARE(f.sbStatus->panelText(), QStringLiteral("Message 250 deleted"));
    // A total of zero means there is no progress to show, and the fill becomes empty.
    f.showProgress(0, 0);
    QVERIFY(f.sbStatus->fillRect().isEmpty());
}

void TestMainForm::aboutShowsTheAboutBoxOwnedByTheWindow() {
    Window w;
    QVERIFY(w.showActive());
    QPointer<QWidget> seen;
    QWidget* owner = nullptr;
    bool isAboutBox = false;
    // The timer is set before the menu item is triggered, because the trigger does not return
    // while the box is open. It fires in the box's event loop, and closing the box there lets the
    // test go on.
    QTimer::singleShot(0, [&] {
        seen = QApplication::activeModalWidget();
        if (seen) {
            // Owner and type are noted while the box still exists, since it may be gone once the
            // trigger returns.
            owner = seen->parentWidget();
            isAboutBox = qobject_cast<TAboutForm*>(seen.data()) != nullptr;
            seen->close();
        }
    });
    w.form->About1->trigger();
    QVERIFY(isAboutBox);
    QVERIFY(owner == w.form.get());
    // The QPointer becomes null when the box is deleted. The deletion may wait for the event loop,
    // so this is retried.
    QTRY_VERIFY(seen.isNull()); // destroyed once closed
}

PLSR_GUI_TEST_MAIN(TestMainForm)
#include "tst_umainform.moc"
