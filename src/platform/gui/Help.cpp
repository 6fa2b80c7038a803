#include "platform/gui/Help.h"

#include "platform/gui/Application.h"
#include "platform/gui/HelpWindow.h"

#include <QAction>
#include <QPointer>

namespace plsr::help {
namespace {

Viewer& currentViewer() {
    static Viewer viewer;
    return viewer;
}

// One help window at a time: asking again brings the open one back to the page asked for.
void showBundledHelp(QWidget* owner, const QUrl& page) {
    // The QPointer turns null when the window is destroyed elsewhere, for instance along with its
    // owner, and the next request then makes a new one.
    static QPointer<HelpWindow> window;
    if (window && window->parentWidget() != owner) {
        window->close();
        // Cleared by hand, because close() need not have destroyed the window yet and the test
        // below must see none.
        window = nullptr;
    }
    if (!window) {
        window = new HelpWindow(contentsPage(), owner);
        if (owner)
            window->placeBeside(owner->window());
    }
    // The complete address is compared, fragment included, so another anchor in the same document
    // counts as a different page.
    if (!window->currentPage().matches(page, QUrl::None))
        window->showPage(page);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QUrl contentsPage() {
    return QUrl(QStringLiteral("qrc:/help/contents.html"));
}

void helpCommand(const QString& helpFile, int command, quintptr data, QWidget* owner) {
    if (currentViewer()) {
        currentViewer()(Request{helpFile, command, data, owner, QUrl()});
        return;
    }
    // The help file itself is a Windows Help file that nothing here can read; the bundled
    // pages hold the same help.
    if (command == HELP_CONTENTS)
        showBundledHelp(owner, contentsPage());
}

void showHelpPage(const QUrl& page, QWidget* owner) {
    if (currentViewer()) {
        // The page travels in the last field, which helpCommand leaves empty; the command and its
        // data are fixed. The help file name is empty when no application object exists.
        currentViewer()(Request{TApplication::exists() ? Application().HelpFile() : QString(), HELP_CONTEXT,
                                0, owner, page});
        return;
    }
    showBundledHelp(owner, page);
}

void addHelpKey(QWidget* window, const QUrl& page) {
    // One help key a window: a later page replaces the earlier one, which would make F1 ambiguous.
    for (QAction* earlier : window->actions())
        if (earlier->objectName() == QLatin1String("helpKey")) {
            window->removeAction(earlier);
            delete earlier;
        }
    auto* key = new QAction(window);
    key->setObjectName(QStringLiteral("helpKey"));
    key->setShortcut(QKeySequence::HelpContents);
    key->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(key, &QAction::triggered, window, [window, page] {
        handled([window, &page] {
            if (!page.isEmpty())
                showHelpPage(page, window);
            else if (TApplication::exists())
                helpCommand(Application().HelpFile(), HELP_CONTENTS, 0, window);
        });
    });
    window->addAction(key);
}

Viewer setViewer(Viewer viewer) {
    Viewer previous = std::move(currentViewer());
    currentViewer() = std::move(viewer);
    return previous;
}

} // namespace plsr::help
