#pragma once
// The window of a clean run from a terminal, a script or a timer: what the main window shows in
// its status line and boxes, said on the console instead. The dialogue's texts stay the
// engine's; this only decides where each one goes. What the command wants (--yes, --count, no
// terminal to ask on) is in its request (CommandRequest.h), not in this window's answers.

#include "clean/CleanOutcome.h"
#include "clean/CleanWindow.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/Report.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <optional>

namespace plsr::cli {

class TerminalWindow : public CleanWindow {
public:
    // barInPlace: standard error is a terminal.
    TerminalWindow(const CommandLine& options, Console& console, bool barInPlace);

    void showStatus(const QString& text) override;
    void clearStatus() override {}
    void setCleanEnabled(bool) override {}
    QString accountText() const override { return options_.account; }
    QString passwordText() const override { return {}; } // the request carries it
    void focusPassword() override {}
    bool confirmChecked() const override { return true; } // asked only when the request says so
    void showError(const QString&) override;              // said once, with the outcome
    void showInformation(const QString&) override {}
    bool askConfirmation(const QString& text) override;
    void mailboxCounted(qint32 count, const QString& shown) override;
    QString plainTextSwitch() const override { return QStringLiteral("--security none"); }
    QString caFileSwitch() const override { return QStringLiteral("--ca-file"); }
    QString implicitTlsSwitch() const override { return QStringLiteral("--security tls"); }
    QString downloadSwitch() const override { return QStringLiteral("Give --download"); }
    QString providersHelp() const override { return QStringLiteral("PROVIDERS in plsr-clean(1)"); }
    void showProgress(qint32 done, qint32 total) override;
    // The filter's choice on the list read: printed with --list, counted with --count, otherwise
    // asked on the terminal (or given by --yes) with the count and size of the selection.
    std::optional<MessageSet> chooseMessages(const MessageList& list) override;
    // With --list, where it can (listsAsRead()), the selected rows are printed as they come; with
    // chooseAsRead, they are chosen as they come, and only their numbers are kept.
    void messagesRead(const MessageList& list, std::size_t firstNew) override;
    void cleanEnded(const CleanOutcome& outcome) override;

    // Standard input is a terminal, where the selection can be asked about.
    bool canAsk = false;
    // The request's choiceAsRead: the filter judges each row as it is told of it, so that the
    // engine need keep none (choosesAsRead()). A list given to chooseMessages() all the same
    // is chosen from as a whole.
    bool chooseAsRead = false;
    // The request's batch size (the option's or the settings'), which a clean of chosen messages
    // can apply only where the server gives unique ids.
    qint32 batchSize = 0;
    // The server's "host, port n" for the warnings said during the clean; empty when not known.
    std::function<QString()> place;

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
    // The answer No came from an interrupt, not from the user.
    bool interruptedWhileAsking() const { return interrupted_; }
    // The count and size as the status line said them once STAT had counted.
    const QString& countText() const { return countText_; }
    // Once the list was read in a clean of chosen messages.
    const std::optional<Selection>& selection() const { return selection_; }

private:
    void noteSecured();
    bool showsProgress() const { return !options_.quiet && !options_.verbose; }
    // What the progress reported now is of: the list until the choice is made, then the deletions.
    ProgressStage stageNow() const;
    void warn(const QString& text);
    // Runs the event loop until standard input can be read (true) or an interrupt (false).
    bool waitForAnswer();

    const CommandLine& options_;
    Console& console_;
    bool barInPlace_;
    QString lastStatus_;
    std::optional<QDateTime> listedAt_;
    bool rowsListed_ = false;    // printed as they came (listsAsRead())
    bool headersListed_ = false; // and some of them with their header
    QString countText_;
    ProgressStage stage_ = ProgressStage::Marking;
    bool staged_ = false;
    ProgressBar bar_;
    ProgressMilestones milestones_;
    QElapsedTimer clock_;
    std::optional<CleanOutcome> outcome_;
    bool interrupted_ = false;
    bool secured_ = false;
    QEventLoop* waitingForAnswer_ = nullptr;
    bool questionInterrupted_ = false;
    std::optional<Selection> selection_;
    // Chosen as read, until chooseMessages() takes it: the numbers, what they add up to, and
    // what the rows said.
    struct ChosenAsRead {
        std::optional<QDateTime> at; // one moment for the whole list, as when it is judged at once
        QList<qint32> numbers;
        qint64 bytes = 0;
        bool firstHasId = false;
        bool anyRow = false;
        bool anyHeader = false;
    };
    ChosenAsRead asRead_;
};

// Whether plsr-clean can choose the messages as their rows come: a clean of chosen messages by
// a filter that judges each one alone (not --keep-newest), with no list to print and no
// deletion log (`logged`) that wants what the rows show.
bool choosesAsRead(const CommandLine& options, bool logged);

} // namespace plsr::cli
