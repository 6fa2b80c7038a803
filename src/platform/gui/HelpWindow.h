#pragma once
// The window that shows the program's bundled help pages: a page browser with buttons for the
// contents page, back and forward. Links into the help stay in the window; any other link
// (a web page, a mail address) goes to the desktop shell. Esc closes it. It keeps nothing from
// one opening to the next: each one starts at the contents page, beside the window it is for.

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
    // Moves the window beside anchor (on the screen that holds it), where it covers none of it.
    void placeBeside(const QWidget* anchor);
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

// Where a window of frame size goes beside the frame anchor, within available: to its right,
// else to its left, at the same height; where neither side has room for the whole width, on
// the roomier side, narrowed to that side's room down to minimumWidth, then as far from the
// anchor as the screen allows. Never higher than available.
QRect besideRect(const QRect& anchor, const QSize& size, const QRect& available, int minimumWidth);

} // namespace plsr::help
