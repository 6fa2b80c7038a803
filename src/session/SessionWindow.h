#pragma once
// The front end's window as a session's engine sees it: every call goes on to that window, and
// what a listener needs to follow a clean without a window of its own (the status, the DELE
// replies counted, the outcome) is also handed to the session to signal. A clean in rounds runs
// several sessions: the window sees one clean, with its progress over all of them and one outcome.

#include "clean/CleanWindow.h"

#include <functional>

namespace plsr {

class SessionWindow : public CleanWindow {
public:
    explicit SessionWindow(CleanWindow& window) : window_(window) {}

    // Called after the window has been told.
    std::function<void(const QString& status, qint32 done, qint32 total)> onProgress;
    // A session has ended; the window is told when the clean is over (tellEnded).
    std::function<void(const CleanOutcome& outcome)> onSessionEnded;
    std::function<bool(const CleanOutcome& outcome)> holds;
    std::function<bool(const CleanOutcome& ifConfirmed)> follows;

    // DELE replies of earlier rounds: the fill goes on from them.
    void countFrom(qint32 answered) { before_ = answered; }
    void tellEnded(const CleanOutcome& outcome) { window_.cleanEnded(outcome); }

    void showStatus(const QString& text) override {
        window_.showStatus(text);
        status_ = text;
        progressed();
    }
    void clearStatus() override {
        window_.clearStatus();
        status_.clear();
        progressed();
    }
    void showProgress(qint32 done, qint32 total) override {
        if (total > 0) {
            done += before_;
            total += before_;
        }
        window_.showProgress(done, total);
        done_ = done;
        total_ = total;
        progressed();
    }
    void cleanEnded(const CleanOutcome& outcome) override {
        if (onSessionEnded)
            onSessionEnded(outcome);
        else
            window_.cleanEnded(outcome);
    }
    bool holdsEnding(const CleanOutcome& outcome) override { return holds && holds(outcome); }
    bool followsAtOnce(const CleanOutcome& ifConfirmed) override { return follows && follows(ifConfirmed); }

    void setCleanEnabled(bool enabled) override { window_.setCleanEnabled(enabled); }
    QString accountText() const override { return window_.accountText(); }
    QString passwordText() const override { return window_.passwordText(); }
    void focusPassword() override { window_.focusPassword(); }
    bool confirmChecked() const override { return window_.confirmChecked(); }
    void passwordAccepted() override { window_.passwordAccepted(); }
    void showError(const QString& text) override { window_.showError(text); }
    void showInformation(const QString& text) override { window_.showInformation(text); }
    bool askConfirmation(const QString& text) override { return window_.askConfirmation(text); }
    QString plainTextSwitch() const override { return window_.plainTextSwitch(); }
    QString caFileSwitch() const override { return window_.caFileSwitch(); }
    QString implicitTlsSwitch() const override { return window_.implicitTlsSwitch(); }
    QString downloadSwitch() const override { return window_.downloadSwitch(); }
    QString providersHelp() const override { return window_.providersHelp(); }
    void mailboxCounted(qint32 count, const QString& shown) override { window_.mailboxCounted(count, shown); }
    void messagesRead(const MessageList& list, std::size_t firstNew) override { window_.messagesRead(list, firstNew); }
    std::optional<MessageSet> chooseMessages(const MessageList& list) override { return window_.chooseMessages(list); }

private:
    void progressed() {
        if (onProgress)
            onProgress(status_, done_, total_);
    }

    CleanWindow& window_;
    QString status_;
    qint32 done_ = 0;
    qint32 total_ = 0;
    qint32 before_ = 0;
};

} // namespace plsr
