#include "cli/TerminalWindow.h"

#include "cli/Terminal.h"

#include <QSocketNotifier>
#include <unistd.h>

namespace plsr::cli {

TerminalWindow::TerminalWindow(const CommandLine& options, Console& console, bool barInPlace)
    : options_(options), console_(console), barInPlace_(barInPlace) {
    clock_.start();
}

void TerminalWindow::showStatus(const QString& text) {
    noteSecured();
    // The engine may show a text again where the window's status line would not change (the
    // lookup after the click): printed, it would read as a second lookup.
    const bool repeated = text == lastStatus_;
    lastStatus_ = text;
    if (options_.verbose && !repeated)
        console_.message(text);
}

bool TerminalWindow::waitForAnswer() {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    questionInterrupted_ = false;
    waitingForAnswer_ = &loop;
    loop.exec();
    waitingForAnswer_ = nullptr;
    return !questionInterrupted_;
}

void TerminalWindow::interruptQuestion() {
    questionInterrupted_ = true;
    if (waitingForAnswer_)
        waitingForAnswer_->quit();
}

void TerminalWindow::showError(const QString&) {
    noteSecured(); // a refusal's box comes while the connection still stands
}

void TerminalWindow::noteSecured() {
    if (connectionSecured && !secured_)
        secured_ = connectionSecured();
}

void TerminalWindow::mailboxCounted(qint32 count, const QString& shown) {
    noteSecured();
    countText_ = shown;
    // The deletions follow (or the question): the figures head the progress. With --count they
    // are the result, said once at the end; an empty mailbox says so itself.
    if (count > 0 && !options_.countOnly && showsProgress())
        console_.message(shown);
}

bool TerminalWindow::askConfirmation(const QString& text) {
    noteSecured();
    const bool interruptedBefore = interruptPending && interruptPending();
    const TerminalLine line = interruptedBefore ? TerminalLine{Answer::Interrupted, QString()}
                                                : readLine(text + QStringLiteral(" [y/N] "),
                                                           [this] { return waitForAnswer(); });
    if (line.answer == Answer::Interrupted || (interruptPending && interruptPending())) {
        interrupted_ = true;
        return false;
    }
    const QString answer = line.text.trimmed().toLower();
    return answer == u"y" || answer == u"yes";
}

void TerminalWindow::showProgress(qint32 done, qint32 total) {
    if (total <= 0)
        return; // the engine clearing its progress: the bar ends with the clean
    if (!showsProgress())
        return;
    if (barInPlace_) {
        if (const std::optional<QString> line = bar_.update(done, total, clock_.elapsed()))
            console_.bar(*line);
    } else if (const std::optional<QString> line = milestones_.update(done, total)) {
        console_.message(*line);
    }
}

void TerminalWindow::cleanEnded(const CleanOutcome& outcome) {
    if (outcome_)
        return;
    outcome_ = outcome;
}

} // namespace plsr::cli
