#include "platform/gui/HelpWindow.h"

#include "platform/gui/Application.h"
#include "platform/gui/ShellOpen.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace plsr::help {
namespace {

bool isHelpPage(const QUrl& link) {
    return link.isRelative() || link.scheme() == QLatin1String("qrc");
}

} // namespace

HelpWindow::HelpWindow(const QUrl& contents, QWidget* owner)
    : QWidget(owner, Qt::Window), contents_(contents), browser_(new QTextBrowser(this)),
      contentsButton_(new QPushButton(tr("&Contents"), this)),
      backButton_(new QPushButton(tr("&Back"), this)), forwardButton_(new QPushButton(tr("&Forward"), this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(600, 520);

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

    showPage(contents_);
}

void HelpWindow::showPage(const QUrl& page) {
    browser_->setSource(page);
}

QUrl HelpWindow::currentPage() const {
    return browser_->source();
}

void HelpWindow::followLink(const QUrl& link) {
    if (isHelpPage(link))
        browser_->setSource(browser_->source().resolved(link));
    else
        shellOpen(link.toString());
}

} // namespace plsr::help
