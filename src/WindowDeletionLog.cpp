/*
 * Brackets one clean: begin opens the log and notes the account, end appends the outcome's lines
 * and closes it; an empty log_ makes end do nothing.
 */
#include "WindowDeletionLog.h"

#include "clean/BoxTexts.h"

#include <QDateTime>

namespace plsr {

bool WindowDeletionLog::begin(const QString& path, const QString& account, CleanWindow& window) {
    // Dropped before the path is looked at, so an empty path leaves no earlier log for end to
    // append to.
    log_.reset();
    if (path.isEmpty())
        return true;
    log_.emplace(path);
    if (!log_->open()) {
        window.showError(box::DeletionLogNotOpened.toString().arg(path + QStringLiteral(": ") + log_->error()));
        log_.reset();
        return false;
    }
    account_ = account;
    return true;
}

void WindowDeletionLog::end(const CleanOutcome& outcome, CleanWindow& window) {
    if (!log_)
        return;
    const QByteArray lines = deletionLogLines(outcome, account_, QDateTime::currentDateTime());
    const bool written = lines.isEmpty() || log_->append(lines);
    // Copied before the reset, which destroys the path and error text.
    const QString failure = log_->path() + QStringLiteral(": ") + log_->error();
    // Closed before any box: the next clean opens it anew.
    log_.reset();
    if (!written)
        window.showError(box::DeletionLogNotWritten.toString().arg(failure));
}

} // namespace plsr
