#pragma once
// The window of a clean run from a terminal, a script or a timer: what the main window shows in
// its status line and boxes, said on the console instead. The dialogue's texts stay the
// engine's; this only decides where each one goes and answers the confirmation for the user.

#include "clean/CleanOutcome.h"
#include "clean/CleanWindow.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Progress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <optional>

namespace plsr::cli {

class TerminalWindow : public CleanWindow {
public:
    // interactive: standard input is a terminal to ask on; barInPlace: standard error is one.
    TerminalWindow(const CommandLine& options, QString password, Console& console, bool interactive,
                   bool barInPlace);

    void showStatus(const QString& text) override;
    void clearStatus() override {}
    void setCleanEnabled(bool) override {}
    QString accountText() const override { return options_.account; }
    QString passwordText() const override { return password_; }
    void focusPassword() override {}
    bool confirmChecked() const override { return true; } // --yes answers it, it is always asked
    void showError(const QString&) override;              // said once, with the outcome
    void showInformation(const QString&) override {}
    bool askConfirmation(const QString& text) override;
    QString plainTextSwitch() const override { return QStringLiteral("--security none"); }
    void showProgress(qint32 done, qint32 total) override;
    void cleanEnded(const CleanOutcome& outcome) override;

    // Runs once, when the engine reports the end of the clean.
    std::function<void()> onEnded;
    // Whether SIGINT or SIGTERM has come (and not been acted on yet): one that arrives just
    // before the question is asked must not wait for the user's answer to count.
    std::function<bool()> interruptPending;
    // Whether the connection is under TLS now; asked at every step while it stands, since a
    // refusal closes it before the clean ends.
    std::function<bool()> connectionSecured;
    bool wasSecured() const { return secured_; }

    // The confirmation is on the terminal. While it waits for the answer the event loop runs, as
    // under the window's box, so that the connection keeps taking what the server sends (and
    // cannot mistake it for a reply later); an interrupt meanwhile ends the wait, and only that.
    bool asking() const { return waitingForAnswer_ != nullptr; }
    void interruptQuestion();

    const std::optional<CleanOutcome>& outcome() const { return outcome_; }
    // Why the confirmation was answered No, when the user did not say so.
    bool counted() const { return counted_; }            // --count: nothing was to be deleted
    bool noTerminalToAsk() const { return noTerminal_; } // neither a terminal nor --yes
    bool interruptedWhileAsking() const { return interrupted_; }
    // Every DELE has its reply, so QUIT is out: an interrupt now leaves the deletion in doubt.
    bool quitOutstanding() const { return allMarked_; }
    // The status line as the confirmation was asked: the count and size, in the window's words.
    const QString& countText() const { return countText_; }

private:
    void noteSecured();
    bool showsProgress() const { return !options_.quiet && !options_.verbose; }
    // Runs the event loop until standard input can be read (true) or an interrupt (false).
    bool waitForAnswer();

    const CommandLine& options_;
    QString password_;
    Console& console_;
    bool interactive_;
    bool barInPlace_;
    QString lastStatus_;
    QString countText_;
    ProgressBar bar_;
    ProgressMilestones milestones_;
    QElapsedTimer clock_;
    std::optional<CleanOutcome> outcome_;
    bool counted_ = false;
    bool noTerminal_ = false;
    bool interrupted_ = false;
    bool allMarked_ = false;
    bool secured_ = false;
    QEventLoop* waitingForAnswer_ = nullptr;
    bool questionInterrupted_ = false;
};

} // namespace plsr::cli
