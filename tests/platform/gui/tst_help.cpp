// The help: "Content" opens the bundled pages at their contents page in one help window, beside
// the window it is for, and Esc closes it; F1 asks for it from every box; the pages link to one
// another without a broken link, every page can be reached from the contents, the messages page
// explains every box the program shows, and no sentence ends twice.

#include "GuiTestMain.h"
#include "clean/BoxTexts.h"
#include "platform/gui/Help.h"
#include "platform/gui/HelpWindow.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/ShellOpen.h"
#include "uAbout.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

using namespace plsr;

namespace {

const QString HelpFile = QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp");

// An empty result means that the resource could not be opened, so callers take an empty page for a
// missing one.
QString page(const QString& name) {
    QFile file(QStringLiteral(":/help/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList pages() {
    return QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// Sees links written as href, an equals sign and double quotes, without spaces between; the pages
// must keep to that form to be tested. Fragments stay on, and a repeated link is listed again.
QStringList links(const QString& html) {
    QStringList found;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : href.globalMatch(html))
        found << m.captured(1);
    return found;
}

// Null stands for no help window and for several alike, so a non-null result proves that exactly
// one hangs directly under owner.
help::HelpWindow* helpWindowOf(QWidget& owner) {
    const auto windows = owner.findChildren<help::HelpWindow*>(Qt::FindDirectChildrenOnly);
    return windows.size() == 1 ? windows.first() : nullptr;
}

} // namespace

// Some slots read the pages straight from the resources; others send help commands or keys and
// look at the window or at the recorded request. They share the application's help file, the
// configuration directory and the installed viewer. Qt Test runs initTestCase first and cleanup
// after each test, and a slot ending in _data fills the rows of its namesake.
class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyBoxThatSaysSeeHelpNamesAPageThatIsThere();
    void cleanup();
    void contentsOpensOneHelpWindowAtTheContentsPage();
    void otherCommandsOpenNothing();
    void linksOutsideTheHelpGoToTheShell();
    void everyLinkLeadsToAPage_data();
    void everyLinkLeadsToAPage();
    void everyPageCanBeReachedFromTheContents();
    void theMessagesPageExplainsEveryBox_data();
    void theMessagesPageExplainsEveryBox();
    void noSentenceEndsTwice_data();
    void noSentenceEndsTwice();
    void theHelpKeyAsksForTheContents_data();
    void theHelpKeyAsksForTheContents();
    void theHelpOpensBesideItsWindowClosesWithEscAndForgets();
    void aBoxsHelpCanBeUsedWhileTheBoxWaits();
    void besideRect_data();
    void besideRect();

private:
    QTemporaryDir configHome_;
};

void TestHelp::initTestCase() {
    QVERIFY(configHome_.isValid());
    // Settings kept in the usual Linux configuration directory land in the temporary one, which a
    // later test expects to find still empty.
    qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
    Application().setHelpFile(HelpFile);
}

// Runs after each data row too, and also when a check has failed. An empty viewer brings back the
// help window that other tests look for, and drops a recording lambda whose captured list has gone
// out of scope.
void TestHelp::cleanup() {
    help::setViewer({});
}

void TestHelp::contentsOpensOneHelpWindowAtTheContentsPage() {
    QWidget owner;
    owner.show();
    help::helpCommand(HelpFile, help::HELP_CONTENTS, 0, &owner);
    help::HelpWindow* window = helpWindowOf(owner);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QCOMPARE(window->currentPage(), help::contentsPage());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pelsaran Help: Contents"));
    QVERIFY(window->browser()->toPlainText().contains(QStringLiteral("Cleaning a mailbox")));

    // Leaves the contents first; otherwise the second command could do nothing and the last check
    // would still pass.
    window->showPage(QUrl(QStringLiteral("qrc:/help/settings.html")));
    QCOMPARE(window->windowTitle(), QStringLiteral("Pelsaran Help: Options and the settings file"));
    help::helpCommand(HelpFile, help::HELP_CONTENTS, 0, &owner);
    QCOMPARE(helpWindowOf(owner), window); // the same window, back at the contents
    QCOMPARE(window->currentPage(), help::contentsPage());
}

void TestHelp::otherCommandsOpenNothing() {
    QWidget owner;
    help::helpCommand(HelpFile, 2 /* HELP_QUIT */, 0, &owner);
    help::helpCommand(HelpFile, 1 /* HELP_CONTEXT */, 7, &owner);
    QVERIFY(!helpWindowOf(owner));
}

// The recording opener reports success without starting a browser. The old one is put back before
// the first check, because a failed QCOMPARE returns at once and would leave a lambda that refers
// to a dead list.
void TestHelp::linksOutsideTheHelpGoToTheShell() {
    QStringList opened;
    const ShellOpener previous = setShellOpener([&opened](const QString& t) {
        opened << t;
        return true;
    });
    QWidget owner;
    help::HelpWindow window(help::contentsPage(), &owner);
    // Emitting the signal stands in for a click, with no need to find the link on the page. The
    // web address must reach the shell; the relative link is resolved against the contents page
    // and stays in the window.
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("https://norvaxe.example.org/pelsaran/")));
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("messages.html#password")));
    setShellOpener(previous);
    QCOMPARE(opened, QStringList{"https://norvaxe.example.org/pelsaran/"});
    QCOMPARE(window.currentPage(), QUrl(QStringLiteral("qrc:/help/messages.html#password")));
}

void TestHelp::everyLinkLeadsToAPage_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("link");
    // Without the bundled pages there would be no rows and so nothing to fail.
    QVERIFY(pages().contains(QStringLiteral("contents.html")));
    for (const QString& name : pages())
        for (const QString& link : links(page(name)))
            QTest::addRow("%s -> %s", qPrintable(name), qPrintable(link)) << name << link;
}

void TestHelp::everyLinkLeadsToAPage() {
    QFETCH(QString, from);
    QFETCH(QString, link);
    // From contents.html, the link messages.html#password becomes
    // qrc:/help/messages.html#password; cutting the six characters of /help/ from its path leaves
    // messages.html for page(). A link that is just a fragment resolves to the page it stands on.
    const QUrl target = QUrl(QStringLiteral("qrc:/help/") + from).resolved(QUrl(link));
    QCOMPARE(target.scheme(), QStringLiteral("qrc"));
    const QString html = page(target.path().mid(QStringLiteral("/help/").size()));
    QVERIFY2(!html.isEmpty(), qPrintable(target.toString()));
    if (target.hasFragment())
        QVERIFY2(html.contains(QStringLiteral("name=\"%1\"").arg(target.fragment())), qPrintable(link));
}

// Walks the links breadth first. A page enters reached when it is queued, not when it is read, so
// pages that link in a circle are queued once and the loop ends.
void TestHelp::everyPageCanBeReachedFromTheContents() {
    QSet<QString> reached{QStringLiteral("contents.html")};
    QStringList toVisit{QStringLiteral("contents.html")};
    while (!toVisit.isEmpty()) {
        const QString name = toVisit.takeFirst();
        for (const QString& link : links(page(name))) {
            // The path drops the fragment, and a link within the same page has an empty path and
            // is skipped. Nothing is resolved here, so links must be bare file names to match
            // pages().
            const QString target = QUrl(link).path();
            if (!target.isEmpty() && !reached.contains(target)) {
                reached.insert(target);
                toVisit << target;
            }
        }
    }
    const QStringList all = pages();
    // Equality works both ways: a page that nothing leads to is missing from reached, and a link
    // to a page that does not exist is surplus in it.
    QCOMPARE(QSet<QString>(all.begin(), all.end()), reached);
}

void TestHelp::theMessagesPageExplainsEveryBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("anchor");
    for (const BoxText* box : allBoxTexts())
        QTest::newRow(box->text) << box->toString() << QString::fromLatin1(box->helpAnchor);
    // The layer below the engine writes its one box itself: it must say what the table says.
    QCOMPARE(shellOpenFailure(QStringLiteral("mailto:x")), box::CannotOpen.toString().arg(u"mailto:x"));
}

void TestHelp::theMessagesPageExplainsEveryBox() {
    // Each box has its own heading, under its anchor, that says what the box's first line says;
    // the values a box fills in ("%1") stand as a word in italics ("<i>F</i> of <i>N</i> ...").
    QFETCH(QString, text);
    QFETCH(QString, anchor);
    const QString html = page(QStringLiteral("messages.html"));
    const qsizetype at = html.indexOf(QStringLiteral("<a name=\"%1\"></a>").arg(anchor));
    QVERIFY2(at >= 0, qPrintable(anchor));
    // The piece still holds the anchor's own tag, which goes out with the other tags in the next
    // step.
    QString heading = html.mid(at, html.indexOf(QStringLiteral("</h3>"), at) - at);
    heading.remove(QRegularExpression(QStringLiteral("<[^>]*>")));

    QStringList parts;
    // A first line "%1 of %2 messages" splits into an empty part, " of " and " messages"; joined
    // again, they ask for a word, " of ", a word and " messages". Escaping makes a question mark
    // or a stop stand for itself.
    for (const QString& part : text.section(u'\n', 0, 0).split(QRegularExpression(QStringLiteral("%\\d"))))
        parts << QRegularExpression::escape(part);
    // Tied to both ends, so a heading that says more than the box fails. A filled-in value matches
    // a run without spaces, so the heading must use a single word for it.
    const QRegularExpression pattern(QStringLiteral("^") + parts.join(QStringLiteral("\\S+")) + u'$');
    QVERIFY2(pattern.match(heading).hasMatch(), qPrintable(heading));
}

void TestHelp::noSentenceEndsTwice_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : pages())
        QTest::newRow(qPrintable(name)) << name;
}

void TestHelp::noSentenceEndsTwice() {
    // As the reader sees the page: a quoted message that ends in its own stop must not get a
    // second one from the sentence around it.
    QFETCH(QString, name);
    QTextDocument document;
    document.setHtml(page(name));
    // "Bad address !!" passes, since two exclamation marks fit neither half; with the sentence's
    // own stop after them, the first half matches. Spaces between the marks make no difference,
    // and three dots in a row count as a double ending.
    static const QRegularExpression twice(QStringLiteral("[.?!]\\s*\\.|[.?]\\s*[!?]"));
    const QRegularExpressionMatch found = twice.match(document.toPlainText());
    // Shows 60 characters from 40 before the match. The start is held at 0 for a match near the
    // top, and for no match, where capturedStart() is -1.
    QVERIFY2(!found.hasMatch(),
             qPrintable(document.toPlainText().mid(std::max<qsizetype>(0, found.capturedStart() - 40), 60)));
}

void TestHelp::theHelpKeyAsksForTheContents_data() {
    // The rows hold functions, so a box is built in the test that uses it, and that test owns it.
    QTest::addColumn<std::function<QWidget*()>>("make");
    QTest::newRow("error box") << std::function<QWidget*()>(
        [] { return new MessageDialog(BoxKind::Error, QStringLiteral("Connection refused !!")); });
    QTest::newRow("confirmation box") << std::function<QWidget*()>([] {
        return new MessageDialog(BoxKind::Confirmation,
                                 QStringLiteral("Are you sure to empty 'bob' mailbox ?"));
    });
    QTest::newRow("About box") << std::function<QWidget*()>([] { return new TAboutForm; });
}

void TestHelp::theHelpKeyAsksForTheContents() {
    QFETCH(std::function<QWidget*()>, make);
    QList<help::Request> asked;
    help::setViewer([&](const help::Request& r) { asked << r; });
    const std::unique_ptr<QWidget> box(make());
    box->show();
    QApplication::setActiveWindow(box.get());
    QVERIFY(QTest::qWaitForWindowActive(box.get()));

    // The key goes to the widget with the focus, as a real keystroke would, and has to find its
    // way from there to the box.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), Qt::Key_F1);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].helpFile, HelpFile);
    QCOMPARE(asked[0].command, help::HELP_CONTENTS);
    QCOMPARE(asked[0].owner, box.get()); // so that the help can be read while the box is up
    QVERIFY(box->isVisible());
}

void TestHelp::theHelpOpensBesideItsWindowClosesWithEscAndForgets() {
    QWidget owner;
    owner.resize(374, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // From the left edge there is room on the right, the side where the checks below expect the
    // help.
    owner.move(owner.screen()->availableGeometry().topLeft());
    const QRect screen = owner.screen()->availableGeometry();

    help::helpCommand(HelpFile, help::HELP_CONTENTS, 0, &owner);
    // The pointer turns null when the window is destroyed, so the wait after Esc proves that it is
    // deleted and not merely hidden.
    QPointer<help::HelpWindow> window = helpWindowOf(owner);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->frameGeometry().intersects(owner.frameGeometry()));
    QVERIFY(window->frameGeometry().left() > owner.frameGeometry().right());
    QVERIFY(screen.contains(window->frameGeometry()));

    // The user reads another page and moves the window; then Esc.
    window->showPage(QUrl(QStringLiteral("qrc:/help/messages.html")));
    // A corner 100 pixels short of the bottom right is a place that a remembered position would
    // show at the next opening.
    window->move(screen.bottomRight() - QPoint(100, 100));
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->browser(), Qt::Key_Escape);
    QTRY_VERIFY(window.isNull());
    QVERIFY(!helpWindowOf(owner));

    // Next time: the contents again, no history, beside the window again; nothing kept on disk.
    help::helpCommand(HelpFile, help::HELP_CONTENTS, 0, &owner);
    window = helpWindowOf(owner);
    QVERIFY(window);
    QCOMPARE(window->currentPage(), help::contentsPage());
    QVERIFY(!window->browser()->isBackwardAvailable());
    QVERIFY(!window->frameGeometry().intersects(owner.frameGeometry()));
    QVERIFY(QDir(configHome_.path()).isEmpty());
    window->close();
}

void TestHelp::aBoxsHelpCanBeUsedWhileTheBoxWaits() {
    // A modal box blocks every other window; its help must not be one of them.
    MessageDialog box(BoxKind::Error, QStringLiteral("Connection refused !!"));
    QPointer<help::HelpWindow> opened;
    bool escapeReachedTheHelp = false;
    // run() blocks until the box is answered, so the steps are queued first and start with the
    // box's event loop. The early returns reject the box too, since otherwise run() would go on
    // waiting.
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitForWindowActive(&box))
            return box.reject();
        QTest::keyClick(&box, Qt::Key_F1);
        opened = helpWindowOf(box);
        if (!opened || !QTest::qWaitForWindowExposed(opened))
            return box.reject();
        // Through the window system, where input to a blocked window is dropped.
        QTest::keyClick(opened->windowHandle(), Qt::Key_Escape);
        // If the modal box blocks the help, the key is lost and the wait ends in false after two
        // seconds; the box is closed either way.
        escapeReachedTheHelp = QTest::qWaitFor([&] { return opened.isNull(); }, 2000);
        box.reject();
    });
    box.run();
    QVERIFY(escapeReachedTheHelp);
}

void TestHelp::besideRect_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const QRect screen(0, 0, 1280, 1024);
    // The help keeps 8 pixels away from the anchor: 100 + 300 + 8 = 408, with the tops level.
    QTest::newRow("room on the right")
        << QRect(100, 100, 300, 200) << QSize(400, 300) << screen << QRect(408, 100, 400, 300);
    QTest::newRow("room on the left only")
        << QRect(800, 100, 300, 200) << QSize(400, 300) << screen << QRect(392, 100, 400, 300);
    // 1000 - 608 leaves 392 pixels, fewer than the 600 wanted but not below the least width of
    // 360, so the help shrinks to fit.
    QTest::newRow("narrowed to the room on the right")
        << QRect(0, 0, 600, 200) << QSize(600, 300) << QRect(0, 0, 1000, 800) << QRect(608, 0, 392, 300);
    QTest::newRow("narrowed to the room on the left")
        << QRect(400, 0, 600, 200) << QSize(600, 300) << QRect(0, 0, 1000, 800) << QRect(0, 0, 392, 300);
    // Both sides leave 205 pixels, less than 360, and the tie goes to the right. The help takes
    // the least width and covers part of the anchor, at 800 - 360 = 440; its top moves up from 200
    // to 600 - 520 = 80.
    QTest::newRow("no room: at the roomier edge, as narrow as it may be")
        << QRect(213, 200, 374, 200) << QSize(600, 520) << QRect(0, 0, 800, 600) << QRect(440, 80, 360, 520);
    QTest::newRow("kept above the screen's bottom")
        << QRect(100, 900, 300, 100) << QSize(400, 300) << screen << QRect(408, 724, 400, 300);
    QTest::newRow("a second screen") << QRect(1300, 100, 300, 200) << QSize(400, 300)
                                     << QRect(1280, 0, 1920, 1080) << QRect(1608, 100, 400, 300);
    QTest::newRow("taller than the screen")
        << QRect(100, 100, 300, 200) << QSize(400, 2000) << screen << QRect(408, 0, 400, 1024);
}

void TestHelp::besideRect() {
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(help::besideRect(anchor, size, available, 360), expected);
}

// A Help button that opens a page without the section, or no page at all, leaves the user where
// "see Help" found them.
void TestHelp::everyBoxThatSaysSeeHelpNamesAPageThatIsThere() {
    QStringList texts;
    for (const BoxText* box : allBoxTexts())
        if (box->toString().contains(QLatin1String("see Help")))
            texts << box->toString();
    texts << QStringLiteral(
        "Invalid password\nGmail takes an app password or an OAuth2 sign-in, not the account's "
        "password: see Help, Providers Pelsaran knows.");
    // One text was added by hand, so this fails if the table gives none.
    QVERIFY(texts.size() >= 2);
    for (const QString& text : texts) {
        const char* target = seeHelpPage(text);
        QVERIFY2(target, qPrintable(text));
        // A target such as oauth2.html#register splits into page and section. It needs both:
        // without a section the search would be for an anchor with an empty name.
        const QString name = QString::fromLatin1(target).section(u'#', 0, 0);
        const QString anchor = QString::fromLatin1(target).section(u'#', 1);
        QVERIFY2(page(name).contains(QStringLiteral("<a name=\"%1\">").arg(anchor)), target);
    }
    QCOMPARE(seeHelpPage(QStringLiteral("Invalid password")), nullptr);
}

PLSR_GUI_TEST_MAIN(TestHelp)
#include "tst_help.moc"
