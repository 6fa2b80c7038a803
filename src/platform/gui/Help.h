#pragma once
// The help viewer. The program asks for pages of its help file by Windows Help commands. No
// Windows Help viewer exists on this desktop, so the request is answered with the program's own
// help pages, bundled in its resources, shown in a help window.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace plsr::help {

// The Windows Help command that asks for the contents page of a help file.
inline constexpr int HELP_CONTENTS = 3;
// The one that asks for a topic; here the topic is a page (and section) of the bundled help.
inline constexpr int HELP_CONTEXT = 1;

// The first page of the bundled help.
QUrl contentsPage();

struct Request {
    QString helpFile;
    int command = 0;
    quintptr data = 0;
    QWidget* owner = nullptr;
    QUrl page; // HELP_CONTEXT asked by showHelpPage(): the page of the bundled help
};

// Answers a Windows Help command for helpFile. HELP_CONTENTS opens the help window at the
// contents page, owned by owner (so that it closes with it) and placed beside owner's window;
// other commands are ignored, as is every failure to show the help.
void helpCommand(const QString& helpFile, int command, quintptr data, QWidget* owner);

// Opens the help window at page (a "qrc:/help/..." address, a "#" section allowed), owned by
// owner and placed beside it as HELP_CONTENTS does; failures are ignored.
void showHelpPage(const QUrl& page, QWidget* owner);

// Gives window the desktop's help key (F1): it opens the application's help file at its
// contents, or at page when one is given, owned by window, so that a modal box's help can be
// read while the box is open. Given again, the later page replaces the earlier.
void addHelpKey(QWidget* window, const QUrl& page = QUrl());

using Viewer = std::function<void(const Request& request)>;

// Replaces the viewer until the returned previous one is put back; pass {} for the real one.
Viewer setViewer(Viewer viewer);

} // namespace plsr::help
