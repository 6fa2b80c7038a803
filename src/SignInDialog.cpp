/*
 * Shows a browser sign-in with its address and a countdown that a one-second timer redraws.
 * signingIn fills the dialog and starts the clock, and can be called again for another sign-in. It
 * closes by one of two ways: finish, which is silent, or reject, which also runs the cancelled
 * callback. The countdown only informs: reaching zero neither closes the dialog nor calls
 * anything.
 */
#include "SignInDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace plsr {

SignInDialog::SignInDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SignInDialog"));
    setWindowTitle(QStringLiteral("Signing in"));
    // The other windows stay usable while the user is in the browser.
    setModal(false);

    lblExplain = new QLabel(QStringLiteral("Sign in with your browser. It was sent to this address:"), this);
    lblExplain->setObjectName(QStringLiteral("lblExplain"));
    lblExplain->setWordWrap(true);
    eAddress = new QLineEdit(this);
    eAddress->setObjectName(QStringLiteral("eAddress"));
    eAddress->setReadOnly(true); // selectable, and copied as it is
    eAddress->setAccessibleName(QStringLiteral("Sign-in address"));
    btnCopy = new QPushButton(QStringLiteral("&Copy"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    // Enter must not press Copy by itself.
    btnCopy->setAutoDefault(false);
    connect(btnCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(eAddress->text()); });
    lblTimeLeft = new QLabel(this);
    lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &SignInDialog::reject);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(eAddress, 1);
    addressRow->addWidget(btnCopy);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblTimeLeft, 1);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblExplain);
    layout->addLayout(addressRow);
    layout->addLayout(bottom);
    resize(460, sizeHint().height());

    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, [this] { showTimeLeft(); });
}

void SignInDialog::signingIn(const QUrl& address, std::chrono::milliseconds deadline) {
    // The encoded form is pure ASCII, so it survives the Latin-1 conversion and can be pasted into
    // a browser as it is.
    eAddress->setText(QString::fromLatin1(address.toEncoded()));
    // A long address shows its beginning, with the host, and not its end.
    eAddress->setCursorPosition(0);
    // Set again because browserNotOpened may have changed it in an earlier sign-in.
    lblExplain->setText(QStringLiteral("Sign in with your browser. It was sent to this address:"));
    deadline_ = deadline;
    // The clock must run before showTimeLeft reads it; the first tick comes only a second later.
    since_.start();
    showTimeLeft();
    ticks_.start();
    show();
    raise();
}

void SignInDialog::browserNotOpened() {
    lblExplain->setText(
        QStringLiteral("No browser could be opened. Open this address in a browser to sign in:"));
}

void SignInDialog::showTimeLeft() {
    const qint64 leftMs = std::max<qint64>(0, deadline_.count() - since_.elapsed());
    // Rounded up, so 0:00 appears only when no time is left: 90500 ms gives 91 seconds, shown as
    // 1:31, and 1 ms still shows 0:01.
    const qint64 seconds = (leftMs + 999) / 1000;
    lblTimeLeft->setText(
        QStringLiteral("Time left: %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void SignInDialog::finish() {
    ticks_.stop();
    // Names the base class on purpose: a plain reject() would reach the override below and report
    // a cancel.
    QDialog::reject();
}

// Cancel, Esc and the close button all arrive here. The dialog is closed before the callback runs,
// and an empty callback is skipped.
void SignInDialog::reject() {
    ticks_.stop();
    QDialog::reject();
    if (cancelled)
        cancelled();
}

} // namespace plsr
