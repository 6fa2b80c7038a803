#pragma once
// The window that shows the program's bundled help pages: a page browser with buttons for the
// contents page, back and forward. Links into the help stay in the window; any other link
// (a web page, a mail address) goes to the desktop shell.

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace plsr::help {

class HelpWindow : public QWidget {
    Q_OBJECT

public:
    // A top-level window owned by owner (it closes with it); deleted when closed.
    HelpWindow(const QUrl& contents, QWidget* owner);

    void showPage(const QUrl& page);
    QUrl currentPage() const;
    QTextBrowser* browser() const { return browser_; }

private:
    void followLink(const QUrl& link);

    QUrl contents_;
    QTextBrowser* browser_;
    QPushButton* contentsButton_;
    QPushButton* backButton_;
    QPushButton* forwardButton_;
};

} // namespace plsr::help
