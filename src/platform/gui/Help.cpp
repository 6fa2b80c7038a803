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

// One help window at a time: asking again brings the open one back to its contents page.
void showBundledHelp(QWidget* owner) {
    static QPointer<HelpWindow> window;
    if (window && window->parentWidget() != owner) {
        window->close();
        window = nullptr;
    }
    if (!window) {
        window = new HelpWindow(contentsPage(), owner);
        if (owner)
            window->placeBeside(owner->window());
    } else {
        window->showPage(contentsPage());
    }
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
        currentViewer()(Request{helpFile, command, data, owner});
        return;
    }
    // The help file itself is a Windows Help file that nothing here can read; the bundled
    // pages hold the same help.
    if (command == HELP_CONTENTS)
        showBundledHelp(owner);
}

void addHelpKey(QWidget* window) {
    auto* key = new QAction(window);
    key->setObjectName(QStringLiteral("helpKey"));
    key->setShortcut(QKeySequence::HelpContents);
    key->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(key, &QAction::triggered, window, [window] {
        handled([window] {
            if (TApplication::exists())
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
