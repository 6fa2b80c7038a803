#include "cli/TerminalWindow.h"

#include "clean/AccountSplit.h"
#include "clean/MailProtocol.h"
#include "cli/ListOutput.h"
#include "cli/Terminal.h"
#include "platform/core/TextRules.h"

#include <QSocketNotifier>
#include <algorithm>
#include <unistd.h>
#include <utility>

namespace plsr::cli {

TerminalWindow::TerminalWindow(const CommandLine& options, Console& console, bool barInPlace)
    : options_(options), console_(console), barInPlace_(barInPlace) {
    // The bar's elapsed time counts from the window's construction, not from the first deletion.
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

// Readable also covers the end of input: the read that follows then reports it. The loop lives on
// this stack frame, so waitingForAnswer_ must be null again before returning, or
// interruptQuestion() would call into a dead loop.
bool TerminalWindow::waitForAnswer() {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    // Cleared before the loop starts, so that an interrupt of an earlier question does not end
    // this one.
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

// Once true it stays true and the connection is no longer asked: a later close cannot undo what
// was seen.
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
    const TerminalLine line =
        interruptedBefore ? TerminalLine{Answer::Interrupted, QString()}
                          : readLine(text + QStringLiteral(" [y/N] "), [this] { return waitForAnswer(); });
    if (line.answer == Answer::Interrupted || (interruptPending && interruptPending())) {
        interrupted_ = true;
        return false;
    }
    const QString answer = line.text.trimmed().toLower();
    return answer == u"y" || answer == u"yes";
}

ProgressStage TerminalWindow::stageNow() const {
    if (!options_.selects() || selection_)
        return ProgressStage::Marking;
    return options_.list || options_.filter.needsHeaders() ? ProgressStage::ReadingHeaders
                                                           : ProgressStage::ReadingList;
}

void TerminalWindow::showProgress(qint32 done, qint32 total) {
    if (total <= 0)
        return; // the engine clearing its progress: the bar ends with the clean
    if (!showsProgress())
        return;
    const ProgressStage stage = stageNow();
    if (!staged_ || stage != stage_) {
        // A stage of its own: its bar starts empty, with its own rate, and its tenths from none.
        console_.endBar();
        staged_ = true;
        stage_ = stage;
        bar_ = ProgressBar();
        milestones_ = ProgressMilestones(stage);
    }
    if (barInPlace_) {
        if (const std::optional<QString> line = bar_.update(done, total, clock_.elapsed()))
            console_.bar(stageText(stage) + u' ' + *line);
    } else if (const std::optional<QString> line = milestones_.update(done, total)) {
        console_.message(*line);
    }
}

bool choosesAsRead(const CommandLine& options, bool logged) {
    return options.selects() && !options.list && !options.filter.keepNewest && !logged;
}

void TerminalWindow::messagesRead(const MessageList& list, std::size_t firstNew) {
    if (chooseAsRead) {
        if (!asRead_.at)
            asRead_.at = QDateTime::currentDateTime();
        const MessageList told =
            firstNew == 0 ? MessageList() : MessageList(list.begin() + std::ptrdiff_t(firstNew), list.end());
        const MessageList& rows = firstNew == 0 ? list : told;
        for (const MessageSummary& row : rows) {
            asRead_.anyRow = true;
            asRead_.anyHeader = asRead_.anyHeader || row.headerRead;
        }
        for (const std::size_t i : selectMessages(rows, options_.filter, *asRead_.at)) {
            if (asRead_.numbers.isEmpty())
                asRead_.firstHasId = !rows[i].uidl.isEmpty();
            asRead_.numbers << rows[i].number;
            asRead_.bytes += std::max<qint64>(rows[i].size, 0);
        }
        return;
    }
    if (!listsAsRead(options_))
        return;
    if (!listedAt_)
        listedAt_ = QDateTime::currentDateTime(); // one moment for the whole list
    const MessageList rows(list.begin() + std::ptrdiff_t(firstNew), list.end());
    for (const MessageSummary& row : rows) {
        rowsListed_ = true;
        headersListed_ = headersListed_ || row.headerRead;
    }
    for (const std::size_t i : selectMessages(rows, options_.filter, *listedAt_))
        console_.result(listingLine(rows[i]));
}

void TerminalWindow::warn(const QString& text) {
    console_.error(text, place ? place() : QString());
}

std::optional<MessageSet> TerminalWindow::chooseMessages(const MessageList& list) {
    noteSecured();
    if (listsAsRead(options_)) {
        if (rowsListed_ && !headersListed_)
            warn(QStringLiteral("The server shows no message headers (no TOP): the list has no Date, From or "
                                "Subject."));
        Selection listed;
        listed.choice = Choice::Listed;
        selection_ = listed;
        return std::nullopt; // every row is printed already
    }
    // Chosen as the rows came, or now from the whole list.
    const bool asRead = chooseAsRead && list.empty();
    ChosenAsRead taken = std::exchange(asRead_, ChosenAsRead());
    const std::vector<std::size_t> chosen =
        asRead ? std::vector<std::size_t>()
               : selectMessages(list, options_.filter, QDateTime::currentDateTime());
    if (!asRead) {
        taken = ChosenAsRead();
        taken.numbers.reserve(static_cast<qsizetype>(chosen.size()));
        for (const std::size_t i : chosen) {
            taken.numbers << list[i].number;
            taken.bytes += std::max<qint64>(list[i].size, 0);
        }
        taken.firstHasId = !chosen.empty() && !list[chosen.front()].uidl.isEmpty();
    }
    QList<qint32> numbers = std::move(taken.numbers);
    Selection selection;
    selection.count = numbers.size();
    selection.bytes = taken.bytes;
    const auto ending = [this, &selection](Choice choice) -> std::optional<MessageSet> {
        selection.choice = choice;
        selection_ = selection;
        return std::nullopt;
    };
    // The rows came without From, Subject and Date: the list is not wrong, only short of them.
    const bool noHeaders =
        asRead ? taken.anyRow && !taken.anyHeader
               : !list.empty() && std::none_of(list.begin(), list.end(),
                                               [](const MessageSummary& m) { return m.headerRead; });
    if (options_.list) {
        if (noHeaders)
            warn(QStringLiteral("The server shows no message headers (no TOP): the list has no Date, From or "
                                "Subject."));
        if (options_.json)
            console_.result(QString::fromUtf8(listingJson(list, chosen)));
        else
            for (const std::size_t i : chosen)
                console_.result(listingLine(list[i]));
        return ending(Choice::Listed);
    }
    if (options_.countOnly)
        return ending(Choice::Counted);
    if (numbers.isEmpty())
        return ending(Choice::NothingSelected);
    if (!options_.yes) {
        if (!canAsk)
            return ending(Choice::NoGoAhead);
        // Said to the person about to answer: the size as people read it, beside the exact count.
        console_.message(selectionText(selection) +
                         (selection.bytes >= 1024
                              ? QStringLiteral(" (%1)").arg(sizeForPeople(selection.bytes))
                              : QString()));
        const QString user = splitAccount(splitAccountScheme(options_.account.trimmed()).account).user;
        if (!askConfirmation(QStringLiteral("Are you sure to delete %1 message(s) from '%2' mailbox ?")
                                 .arg(QString::number(numbers.size()), user)))
            return ending(Choice::Declined);
    }
    // The engine deletes the chosen ones in one session when it could not find them again in the
    // next: said, so that a --batch does not seem to have been taken.
    if (batchSize > 0 && qint64(numbers.size()) > batchSize && !taken.firstHasId)
        warn(
            QStringLiteral("The batch size of %1 cannot apply: the server gives no unique ids (UIDL) to find "
                           "the messages again by; all %2 go in one session.")
                .arg(batchSize)
                .arg(numbers.size()));
    ending(Choice::Chosen);
    return MessageSet::of(std::move(numbers));
}

void TerminalWindow::cleanEnded(const CleanOutcome& outcome) {
    // The first outcome stands; a later call changes nothing.
    if (outcome_)
        return;
    outcome_ = outcome;
}

} // namespace plsr::cli
