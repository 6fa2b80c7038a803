// The help: "Content" opens the bundled pages at their contents page in one help window; the
// pages link to one another without a broken link, every page can be reached from the contents,
// and the messages page explains every box the program shows.

#include "GuiTestMain.h"
#include "platform/gui/Help.h"
#include "platform/gui/HelpWindow.h"
#include "platform/gui/ShellOpen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>

using namespace plsr;

namespace {

const QString HelpFile = QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp");

QString page(const QString& name) {
    QFile file(QStringLiteral(":/help/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList pages() {
    return QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

QStringList links(const QString& html) {
    QStringList found;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : href.globalMatch(html))
        found << m.captured(1);
    return found;
}

help::HelpWindow* helpWindowOf(QWidget& owner) {
    const auto windows = owner.findChildren<help::HelpWindow*>(Qt::FindDirectChildrenOnly);
    return windows.size() == 1 ? windows.first() : nullptr;
}

} // namespace

class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void contentsOpensOneHelpWindowAtTheContentsPage();
    void otherCommandsOpenNothing();
    void linksOutsideTheHelpGoToTheShell();
    void everyLinkLeadsToAPage_data();
    void everyLinkLeadsToAPage();
    void everyPageCanBeReachedFromTheContents();
    void theMessagesPageExplainsEveryBox_data();
    void theMessagesPageExplainsEveryBox();
};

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

void TestHelp::linksOutsideTheHelpGoToTheShell() {
    QStringList opened;
    const ShellOpener previous = setShellOpener([&opened](const QString& t) { opened << t; });
    QWidget owner;
    help::HelpWindow window(help::contentsPage(), &owner);
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("https://norvaxe.example.org/pelsaran/")));
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("messages.html#password")));
    setShellOpener(previous);
    QCOMPARE(opened, QStringList{"https://norvaxe.example.org/pelsaran/"});
    QCOMPARE(window.currentPage(), QUrl(QStringLiteral("qrc:/help/messages.html#password")));
}

void TestHelp::everyLinkLeadsToAPage_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("link");
    QVERIFY(pages().contains(QStringLiteral("contents.html")));
    for (const QString& name : pages())
        for (const QString& link : links(page(name)))
            QTest::addRow("%s -> %s", qPrintable(name), qPrintable(link)) << name << link;
}

void TestHelp::everyLinkLeadsToAPage() {
    QFETCH(QString, from);
    QFETCH(QString, link);
    const QUrl target = QUrl(QStringLiteral("qrc:/help/") + from).resolved(QUrl(link));
    QCOMPARE(target.scheme(), QStringLiteral("qrc"));
    const QString html = page(target.path().mid(QStringLiteral("/help/").size()));
    QVERIFY2(!html.isEmpty(), qPrintable(target.toString()));
    if (target.hasFragment())
        QVERIFY2(html.contains(QStringLiteral("name=\"%1\"").arg(target.fragment())), qPrintable(link));
}

void TestHelp::everyPageCanBeReachedFromTheContents() {
    QSet<QString> reached{QStringLiteral("contents.html")};
    QStringList toVisit{QStringLiteral("contents.html")};
    while (!toVisit.isEmpty()) {
        const QString name = toVisit.takeFirst();
        for (const QString& link : links(page(name))) {
            const QString target = QUrl(link).path();
            if (!target.isEmpty() && !reached.contains(target)) {
                reached.insert(target);
                toVisit << target;
            }
        }
    }
    const QStringList all = pages();
    QCOMPARE(QSet<QString>(all.begin(), all.end()), reached);
}

void TestHelp::theMessagesPageExplainsEveryBox_data() {
    QTest::addColumn<QString>("text");
    for (const char* text :
         {"POP3 account or password missing !!", "Invalid POP account, it must contains '@' character !!",
          "Invalid POP3 account !!", "Cannot assign requested address !!", "Connection refused !!",
          "Bad address !!", "No route to host !!", "Invalid password", "Mailbox already empty !!",
          "Unexpected reply from server !!", "Connection closed by server !!",
          "All message(s) have been deleted.", "message(s) could not be deleted !!",
          "Are you sure to empty '", "The server's certificate is not trusted !!", "Secure connection failed !!",
          "The server does not offer a secure connection !!"})
        QTest::newRow(text) << QString::fromLatin1(text);
}

void TestHelp::theMessagesPageExplainsEveryBox() {
    QFETCH(QString, text);
    QVERIFY(page(QStringLiteral("messages.html")).contains(text));
}

PLSR_GUI_TEST_MAIN(TestHelp)
#include "tst_help.moc"
