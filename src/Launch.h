#pragma once
// What the program settles before its application object exists: the answers to --help and
// --version, which need no screen, and one plain line instead of Qt's abort where there is no
// graphical session to show the window in.

#include <QtGlobal>
#include <optional>

namespace plsr::launch {

// The exit status when the program ends before any window: after --help or --version, or when it
// is plain that no graphical session can be reached. Nothing when the window is to be tried.
std::optional<int> answerBeforeWindow(int argc, char* argv[]);

// While it lives, Qt's fatal failure to reach a graphical session (a display that does not
// answer, a platform that cannot start) prints the no-session line and ends the program with
// status 1 instead of aborting. Qt's own warnings before it, which say why, still show.
class SessionFailureGuard {
public:
    SessionFailureGuard();
    ~SessionFailureGuard();
    SessionFailureGuard(const SessionFailureGuard&) = delete;
    SessionFailureGuard& operator=(const SessionFailureGuard&) = delete;

private:
    QtMessageHandler previous_;
};

} // namespace plsr::launch
