#pragma once
// Splits a command line into words as a POSIX shell would, without running one: blanks separate
// words; '...' keeps everything literally; "..." keeps everything but a backslash that comes
// before one of $ ` " or a backslash, or a line end; outside quotes a backslash keeps the next
// character. Nothing is expanded ($HOME,
// *, ~ stay as they are). QProcess::splitCommand() knows double quotes only, so
// "pass show 'mail/bob'" would reach the program with its quotes.

#include <QStringList>
#include <optional>

namespace plsr {

// nullopt for an unterminated quote or a trailing backslash.
std::optional<QStringList> splitShellWords(const QString& command);

} // namespace plsr
