#pragma once
// Where the password comes from: never the command line, where the process list would show it.
// In this order: --password-file, --password-command, the terminal (without echo) when
// standard input is one. Without any of them there is no password, and nothing is sent.

#include "cli/CommandLine.h"

#include <QString>
#include <functional>

namespace plsr::cli {

struct PasswordResult {
    enum class Kind { Found, Failed, Interrupted };
    Kind kind = Kind::Failed;
    QString password; // for Found; may be empty (the clean then reports it as missing)
    QString error;    // for Failed: one line, never the password
};

// Reads at most 4 KiB: a first line longer than that is refused. A FIFO, a pipe or a terminal
// is read as its bytes come, and interrupted is asked meanwhile, as for the command.
PasswordResult passwordFromFile(const QString& path, const std::function<bool()>& interrupted = {});
// The command runs without a shell; its words are split as a shell would. Its standard error
// and input stay the program's own, so that a password manager can ask for its passphrase.
// interrupted is asked while the command runs; when it says yes the command is killed, so that
// SIGTERM stops a run whose password manager hangs. Output past 4 KiB is refused and the
// command killed.
PasswordResult passwordFromCommand(const QString& command, const std::function<bool()>& interrupted = {});
PasswordResult passwordFor(const CommandLine& options, const std::function<bool()>& interrupted = {});

} // namespace plsr::cli
