/*
 * Maps the way a clean ended to the process exit status, and holds the help text that describes
 * those statuses. Report.cpp calls the mapping last, after it has dealt with sign-in failures,
 * interruptions and choices that delete nothing, and may have replaced the outcome's end by then.
 * The numbers in the help text are typed by hand, so a changed status has to be changed there too.
 */
#include "cli/ExitStatus.h"

namespace plsr::cli {

ExitStatus exitStatusFor(const CleanOutcome& outcome) {
    switch (outcome.end) {
    case CleanEnd::Deleted:
        // Deleted is the one end that needs a second look: with refused at 0 the status is 0, with
        // refused at 2 it is 1, although the clean itself ran to its end.
        return outcome.refused == 0 ? ExitDone : ExitSomeRefused;
    case CleanEnd::AlreadyEmpty:
    case CleanEnd::Counted:
        return ExitDone;
    case CleanEnd::Rejected:
    case CleanEnd::UserRefused: // shown as "Invalid POP3 account !!": the account is wrong
        return ExitUsage;
    case CleanEnd::PasswordRefused:
    case CleanEnd::TokenRefused:
        return ExitPasswordRefused;
    case CleanEnd::ServerClosed:
    case CleanEnd::SocketFailure:
    case CleanEnd::CertificateUntrusted:
    case CleanEnd::SecureConnectionFailed:
    case CleanEnd::SecureConnectionNotOffered:
    case CleanEnd::OAuth2NotOffered: // like a server without TLS: it lacks what the clean needs
    case CleanEnd::HeadersNotOffered:
        return ExitConnection;
    case CleanEnd::MailboxInUse:
    case CleanEnd::LoginDelay:
    case CleanEnd::ServerFailureTemporary:
        return ExitTryLater;
    case CleanEnd::UnexpectedReply:
    case CleanEnd::DeletionNotConfirmed:
    case CleanEnd::MessagesKept:
    case CleanEnd::NotEmptied:
    case CleanEnd::IdentityChanged:
    case CleanEnd::ChosenLeft:
    case CleanEnd::ServerFailurePermanent:
        return ExitNotConfirmed;
    case CleanEnd::Declined:
    case CleanEnd::NoGoAhead:
        return ExitDeclined;
    case CleanEnd::Abandoned:
        return ExitInterrupted;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // CleanEnd without a case. Such a value would land here and count as not confirmed, never as
    // success.
    return ExitNotConfirmed;
}

QString exitStatusHelp() {
    return QStringLiteral("Exit status:\n"
                          "  0    all messages, or all those chosen, deleted (and a check found them gone), "
                          "the mailbox already empty, none chosen, counted or listed\n"
                          "  1    some deletions refused by the server\n"
                          "  2    bad usage or bad account, no password, or no OAuth2 client id\n"
                          "  3    password or sign-in token refused\n"
                          "  4    connection, TLS or certificate failure, no OAuth2 sign-in offered, the "
                          "sign-in not completed, or no headers for a filter\n"
                          "  5    unexpected reply, deletion not confirmed, messages kept, chosen messages "
                          "left, or the mailbox cannot be opened\n"
                          "  6    declined, or not confirmed for want of a terminal\n"
                          "  75   try again later: the mailbox in use, a login delay or a temporary failure\n"
                          "  130  interrupted\n");
}

} // namespace plsr::cli
