#pragma once
// The command's exit status: one per way a clean can end, so that a script or a timer can tell
// them apart without reading the texts. The list in the help text and the manual page is
// exitStatusHelp(); a test holds the three together.

#include "clean/CleanOutcome.h"

#include <QString>

namespace plsr::cli {

enum ExitStatus : int {
    ExitDone = 0,            // all deleted (QUIT accepted, and a check found the mailbox empty unless
                             // --no-rounds), or already empty, or counted; of a choice, all those
                             // chosen deleted, or none chosen, or counted or listed
    ExitSomeRefused = 1,     // the server refused some DELE commands
    ExitUsage = 2,           // bad command line, bad account, no password, no OAuth2 client id
    ExitPasswordRefused = 3, // "-" to PASS, or the token refused (after its one renewal)
    ExitConnection = 4,      // connection, TLS or certificate failure, no OAuth2 mechanism listed, or the
                             // OAuth2 sign-in not completed
    ExitNotConfirmed = 5,    // unexpected reply, the deletion not confirmed by QUIT's reply, messages
                             // kept or left after the last round, or the server unable to open the
                             // mailbox for good
    ExitDeclined = 6,        // the user answered No, or there was no terminal to ask on
    ExitTryLater = 75,       // the mailbox in use, a login delay, a temporary failure (EX_TEMPFAIL)
    ExitInterrupted = 130,   // SIGINT or SIGTERM
};

ExitStatus exitStatusFor(const CleanOutcome& outcome);

// The table of statuses as --help and the manual page list them.
QString exitStatusHelp();

} // namespace plsr::cli
