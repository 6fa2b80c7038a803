#pragma once
// The small window of a browser sign-in under way: the address the browser was sent to (to copy
// into another browser, or another computer's), the time left, and Cancel. When the desktop
// could not open a browser, it says so, and the address stays for the user to open by hand.
// It closes when the sign-in ends, whichever way.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace plsr {

class SignInDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignInDialog(QWidget* parent = nullptr);

    // Shows the dialog for a sign-in at `address` that gives up after `deadline`.
    void signingIn(const QUrl& address, std::chrono::milliseconds deadline);
    // The desktop opened no browser for the address.
    void browserNotOpened();
    // The sign-in has ended: the dialog goes, without a word of cancelling.
    void finish();
    // Pressed Cancel, Esc or the title bar's close button: the sign-in is to end.
    std::function<void()> cancelled;

    QLabel* lblExplain;
    QLineEdit* eAddress;
    QPushButton* btnCopy;
    QLabel* lblTimeLeft;
    QPushButton* btnCancel;

protected:
    void reject() override;

private:
    void showTimeLeft();

    QTimer ticks_;
    QElapsedTimer since_;
    std::chrono::milliseconds deadline_{0};
};

} // namespace plsr
