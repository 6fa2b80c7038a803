/*
 * Shows help pages in a text browser and decides for each clicked link whether to load it there or
 * hand it to the desktop. The browser keeps the page history, and its signals switch the Back and
 * Forward buttons. Placement is plain rectangle arithmetic on window frames, kept apart from the
 * widget in besideRect.
 */
#include "platform/gui/HelpWindow.h"

#include "platform/gui/Application.h"
#include "platform/gui/ShellOpen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace plsr::help {
namespace {

// A link without a scheme, such as "#setup", is relative and so counts as help.
bool isHelpPage(const QUrl& link) {
    return link.isRelative() || link.scheme() == QLatin1String("qrc");
}

constexpr QSize DefaultSize(600, 520);
// Narrower than this, the pages' tables no longer read well.
constexpr int MinimumWidth = 360;
constexpr int Gap = 8;

} // namespace

HelpWindow::HelpWindow(const QUrl& contents, QWidget* owner)
    : QWidget(owner, Qt::Window), contents_(contents), browser_(new QTextBrowser(this)),
      contentsButton_(new QPushButton(tr("&Contents"), this)),
      backButton_(new QPushButton(tr("&Back"), this)), forwardButton_(new QPushButton(tr("&Forward"), this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(DefaultSize);

    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);

    // Otherwise the browser would load each clicked link itself, before followLink could choose.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { handled([&] { followLink(link); }); });
    connect(browser_, &QTextBrowser::backwardAvailable, backButton_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forwardButton_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(browser_->documentTitle()); });
    connect(contentsButton_, &QPushButton::clicked, this, [this] { showPage(contents_); });
    connect(backButton_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forwardButton_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contentsButton_);
    buttons->addWidget(backButton_);
    buttons->addWidget(forwardButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);

    // Comes after the connections, so that the first page sets the window title too.
    showPage(contents_);
}

void HelpWindow::showPage(const QUrl& page) {
    browser_->setSource(page);
}

void HelpWindow::placeBeside(const QWidget* anchor) {
    const QScreen* screen = anchor->screen();
    if (!screen)
        return;
    const QRect anchorFrame = anchor->frameGeometry();
    // This window has no frame yet: reckon with the one the anchor has.
    const QMargins frame(
        anchor->geometry().left() - anchorFrame.left(), anchor->geometry().top() - anchorFrame.top(),
        anchorFrame.right() - anchor->geometry().right(), anchorFrame.bottom() - anchor->geometry().bottom());
    // besideRect reckons with frames, move() includes the frame and resize() does not, so the
    // margins are added here and taken off again below.
    const QSize framed = DefaultSize.grownBy(frame);
    const QRect place = besideRect(anchorFrame, framed, screen->availableGeometry(), MinimumWidth);
    resize(place.size().shrunkBy(frame));
    move(place.topLeft());
}

QUrl HelpWindow::currentPage() const {
    return browser_->source();
}

void HelpWindow::followLink(const QUrl& link) {
    if (isHelpPage(link))
        browser_->setSource(browser_->source().resolved(link));
    else
        shellOpen(link.toString(), this);
}

QRect besideRect(const QRect& anchor, const QSize& size, const QRect& available, int minimumWidth) {
    // QRect::right() is the last pixel inside. On a screen 1920 wide, an anchor at x 700 and 500
    // wide ends at 1199, leaving 1919 - 1199 - 8 = 712: a width of 600 fits, at x 1208.
    const int roomRight = available.right() - anchor.right() - Gap;
    const int roomLeft = anchor.left() - Gap - available.left();
    int width = size.width();
    int x = 0;
    if (width <= roomRight) {
        x = anchor.right() + 1 + Gap;
    } else if (width <= roomLeft) {
        x = anchor.left() - Gap - width;
    } else {
        // An anchor from 500 to 1499 on that screen leaves 412 right and 492 left, so a width of
        // 600 becomes 492 at x 0. With less room than minimumWidth, the window may overlap the
        // anchor.
        const bool right = roomRight >= roomLeft;
        width = std::min(width, std::max(minimumWidth, right ? roomRight : roomLeft));
        width = std::min(width, available.width());
        x = right ? available.right() + 1 - width : available.left();
    }
    const int height = std::min(size.height(), available.height());
    // The height was cut to the screen first, so the upper bound is never below the lower one,
    // which std::clamp requires.
    const int y = std::clamp(anchor.top(), available.top(), available.bottom() + 1 - height);
    return QRect(x, y, width, height);
}

} // namespace plsr::help
