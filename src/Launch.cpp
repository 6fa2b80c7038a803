/*
 * Settles from the bare arguments and the environment whether a window is worth trying, and
 * replaces Qt's abort when the try fails. answerBeforeWindow runs first and needs no Qt
 * application object. If it returns nothing, a SessionFailureGuard routes Qt's messages through
 * onMessage, which reaches the earlier handler through the file-level handlerBefore. That pointer
 * is shared, so guards must not overlap.
 */
#include "Launch.h"

#include "platform/core/ProgramInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plsr::launch {
namespace {

const char* const NoSessionFound =
    "plsr: Pelsaran needs a graphical session (X11 or Wayland) and none was found; "
    "the command-line front end plsr-clean does not need one.\n";
const char* const NoSessionReached =
    "plsr: Pelsaran needs a graphical session (X11 or Wayland) and could not reach one; "
    "the command-line front end plsr-clean does not need one.\n";

const char* const HelpText =
    "Usage: plsr [--help | --version]\n"
    "Pelsaran empties a POP3 mailbox on the server: type the account as user@host and its\n"
    "password, and press Clean MailBox. It needs a graphical session; the command-line front\n"
    "end plsr-clean does not.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The settings are in plsr.ini: the one beside the program when it is there, or when the\n"
    "program runs from its build folder; an installed program keeps it in\n"
    "$XDG_CONFIG_HOME/Pelsaran/plsr.ini (~/.config/Pelsaran/plsr.ini when XDG_CONFIG_HOME is not\n"
    "set). Program, Settings... names the file in use.\n";

// Starts at 1 to skip the program's own name. The match is exact, so "--help=x" does not count as
// "--help".
bool hasArgument(int argc, char* argv[], const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    return false;
}

// A variable set to an empty string counts as not set, so "DISPLAY=" is the same as no DISPLAY.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Only where the desktop is X11 or Wayland can the environment tell that there is none. A
// platform or display chosen by hand is left to Qt, with SessionFailureGuard behind it.
bool plainlyNoSession([[maybe_unused]] int argc, [[maybe_unused]] char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // These come before the display variables, because a platform such as "offscreen" needs
    // neither of them.
    if (isSet("QT_QPA_PLATFORM") || hasArgument(argc, argv, "-platform") ||
        hasArgument(argc, argv, "-display"))
        return false;
    // Either variable is enough to let Qt try; both must be missing for a plain no.
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

// A Qt message handler is a plain function with no data of its own, so the handler to pass
// messages on to is kept here.
QtMessageHandler handlerBefore = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(NoSessionReached, stderr);
        // _Exit need not flush the C streams, so the line is pushed out first.
        std::fflush(stderr);
        // Nothing of the half-built application object may run: no static destructors either.
        std::_Exit(1);
    }
    handlerBefore(type, context, message);
}

} // namespace

std::optional<int> answerBeforeWindow(int argc, char* argv[]) {
    // The options are answered before the session check, so they work over a bare terminal. With
    // both given, --help wins.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        std::printf("%s %s\n", qPrintable(info::ProductName), qPrintable(info::Version));
        return 0;
    }
    if (plainlyNoSession(argc, argv)) {
        std::fputs(NoSessionFound, stderr);
        return 1;
    }
    return std::nullopt;
}

SessionFailureGuard::SessionFailureGuard() : previous_(qInstallMessageHandler(onMessage)) {
    handlerBefore = previous_;
}

SessionFailureGuard::~SessionFailureGuard() {
    // The old handler goes back before the pointer is cleared; the other way round, onMessage
    // could call a null handler.
    qInstallMessageHandler(previous_);
    handlerBefore = nullptr;
}

} // namespace plsr::launch
