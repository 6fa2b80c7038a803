#pragma once
// The windows' record of deletions (DeletionLog= in the settings): opened as a clean starts, so
// that a path that cannot be written stops the clean before anything is deleted, and appended to
// once the clean has ended with the deletions the server confirmed.

#include "clean/CleanOutcome.h"
#include "clean/CleanWindow.h"
#include "clean/DeletionLog.h"

#include <optional>

namespace plsr {

class WindowDeletionLog {
public:
    // An empty path keeps no log. False, with its box shown, when the log cannot be opened: the
    // clean must not start.
    bool begin(const QString& path, const QString& account, CleanWindow& window);
    // What the clean deleted, if anything; a failure to write is told in a box, the deletions
    // stand.
    void end(const CleanOutcome& outcome, CleanWindow& window);

private:
    std::optional<DeletionLog> log_;
    QString account_;
};

} // namespace plsr
