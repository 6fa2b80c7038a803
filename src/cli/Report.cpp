/*
 * Turns a finished run into what the user and scripts see: a word, an exit status, a text and a
 * JSON object. The word, the status and the text are worked out separately but ask the same
 * questions in the same order: sign-in failure first, then interruption, then a choice that
 * deletes nothing, and last the clean's own end as endOf() corrects it. A change to that order in
 * one of them must be made in the others, or the JSON report would contradict itself. Nothing here
 * alters the report, and reportJson() gathers the results of the other functions.
 */
#include "cli/Report.h"

#include "clean/DeletionLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace plsr::cli {
namespace {

// These words become the "end" value of the JSON report, so rewording one changes what a script
// has to compare with.
QString endWord(CleanEnd end) {
    switch (end) {
    case CleanEnd::Rejected:
        return QStringLiteral("rejected");
    case CleanEnd::Deleted:
        return QStringLiteral("deleted");
    case CleanEnd::AlreadyEmpty:
        return QStringLiteral("already-empty");
    case CleanEnd::Declined:
        return QStringLiteral("declined");
    case CleanEnd::Counted:
        return QStringLiteral("counted");
    case CleanEnd::NoGoAhead:
        return QStringLiteral("not-confirmed-no-terminal");
    case CleanEnd::UserRefused:
        return QStringLiteral("user-refused");
    case CleanEnd::PasswordRefused:
        return QStringLiteral("password-refused");
    case CleanEnd::MailboxInUse:
        return QStringLiteral("mailbox-in-use");
    case CleanEnd::LoginDelay:
        return QStringLiteral("login-delay");
    case CleanEnd::ServerFailureTemporary:
        return QStringLiteral("server-failure-temporary");
    case CleanEnd::ServerFailurePermanent:
        return QStringLiteral("server-failure-permanent");
    case CleanEnd::UnexpectedReply:
        return QStringLiteral("unexpected-reply");
    case CleanEnd::ServerClosed:
        return QStringLiteral("server-closed");
    case CleanEnd::SocketFailure:
        return QStringLiteral("socket-failure");
    case CleanEnd::CertificateUntrusted:
        return QStringLiteral("certificate-untrusted");
    case CleanEnd::SecureConnectionFailed:
        return QStringLiteral("secure-connection-failed");
    case CleanEnd::SecureConnectionNotOffered:
        return QStringLiteral("secure-connection-not-offered");
    case CleanEnd::DeletionNotConfirmed:
        return QStringLiteral("deletion-not-confirmed");
    case CleanEnd::Abandoned:
        return QStringLiteral("abandoned");
    case CleanEnd::MessagesKept:
        return QStringLiteral("messages-kept");
    case CleanEnd::NotEmptied:
        return QStringLiteral("not-emptied");
    case CleanEnd::TokenRefused:
        return QStringLiteral("token-refused");
    case CleanEnd::OAuth2NotOffered:
        return QStringLiteral("oauth2-not-offered");
    case CleanEnd::HeadersNotOffered:
        return QStringLiteral("headers-not-offered");
    case CleanEnd::IdentityChanged:
        return QStringLiteral("identity-changed");
    case CleanEnd::ChosenLeft:
        return QStringLiteral("chosen-left");
    }
    return QStringLiteral("unknown");
}

// The command gives a clean up only when a signal comes, and its No to a question that a signal
// cut short was not the user's.
bool interrupted(const Report& report) {
    return report.ending == Ending::Interrupted || report.outcome.end == CleanEnd::Abandoned;
}

// The choice ended the clean without a deletion, as the command was asked to.
bool choseNothing(const Report& report) {
    // Interruption is ruled out first: a signal during a listing has to give status 130, not the 0
    // of a completed listing.
    if (!report.selection || interrupted(report))
        return false;
    // Declined and NoGoAhead are left out on purpose of this test, since they must reach endOf()
    // and end with status 6 instead of 0.
    const Choice c = report.selection->choice;
    return c == Choice::Listed || c == Choice::Counted || c == Choice::NothingSelected;
}

// A No to the selection's question ends the clean as a No to the emptying's does, whatever the
// engine calls a session that was given nothing to delete.
CleanEnd endOf(const Report& report) {
    // For example, when the selection says Declined and the outcome says something else, the word
    // becomes "declined" and the status 6.
    if (report.selection && report.selection->choice == Choice::Declined)
        return CleanEnd::Declined;
    if (report.selection && report.selection->choice == Choice::NoGoAhead)
        return CleanEnd::NoGoAhead;
    return report.outcome.end;
}

QString endingWord(const Report& report) {
    if (report.ending == Ending::SignInNeedsClientId)
        return QStringLiteral("sign-in-needs-client-id");
    if (report.ending == Ending::SignInNotCompleted)
        return QStringLiteral("sign-in-not-completed");
    // In POP3 the server removes marked messages only once it has received QUIT. Before that, a
    // dropped connection leaves them in place; after it, the client cannot tell without the reply,
    // hence the separate word.
    if (interrupted(report))
        return report.outcome.quitSent ? QStringLiteral("interrupted-deletion-in-doubt")
                                       : QStringLiteral("interrupted");
    if (choseNothing(report)) {
        // choseNothing() lets through just three choices, so default stands for NothingSelected. A
        // choice added there needs its own case here and in endingText().
        switch (report.selection->choice) {
        case Choice::Listed:
            return QStringLiteral("listed");
        case Choice::Counted:
            return QStringLiteral("counted");
        default:
            return QStringLiteral("nothing-selected");
        }
    }
    return endWord(endOf(report));
}

QString countLine(const CleanOutcome& outcome) {
    return QStringLiteral("%1 message(s) detected, total %2 byte(s)").arg(outcome.count).arg(outcome.bytes);
}

} // namespace

QString selectionText(const Selection& selection) {
    return QStringLiteral("%1 message(s) selected, total %2 byte(s)")
        .arg(selection.count)
        .arg(selection.bytes);
}

// Overload for a whole report: it settles the endings that the outcome alone does not show, then
// leaves the rest to the overload for CleanOutcome.
ExitStatus exitStatusFor(const Report& report) {
    // Like a missing password, and like a server that cannot be reached.
    if (report.ending == Ending::SignInNeedsClientId)
        return ExitUsage;
    if (report.ending == Ending::SignInNotCompleted)
        return ExitConnection;
    if (interrupted(report))
        return ExitInterrupted;
    if (choseNothing(report))
        return ExitDone;
    // Works on a copy so that only the end is replaced. The refused count stays, and still decides
    // between status 0 and 1 for a deletion.
    CleanOutcome outcome = report.outcome;
    outcome.end = endOf(report);
    return exitStatusFor(outcome);
}

// May return an empty text, which means that there is nothing to add in words, as after a listing.
QString endingText(const Report& report) {
    // After a failed sign-in, boxText is expected to carry the explanation, and it is returned
    // before any text about a connection or a deletion can be chosen.
    if (report.ending == Ending::SignInNeedsClientId || report.ending == Ending::SignInNotCompleted)
        return report.outcome.boxText;
    if (interrupted(report)) {
        // With removed at 30 and no QUIT sent, the text says that the connection was closed
        // without QUIT and that 30 messages were removed in the rounds before. Saying "nothing was
        // deleted" would be false then, so that wording is kept for removed at 0.
        const qint32 removed = report.outcome.removed;
        // Earlier rounds that the server confirmed stand, whatever became of the last session.
        if (removed > 0)
            return (report.outcome.quitSent
                        ? QStringLiteral("Interrupted while waiting for the server to remove the messages: "
                                         "the deletion is in doubt; ")
                        : QStringLiteral("Interrupted: the connection was closed without QUIT; ")) +
                   QStringLiteral("%1 message(s) were removed for certain in the rounds before.")
                       .arg(removed);
        return report.outcome.quitSent
                   ? QStringLiteral("Interrupted while waiting for the server to remove the messages: "
                                    "the deletion is in doubt.")
                   : QStringLiteral(
                         "Interrupted: the connection was closed without QUIT; nothing was deleted.");
    }
    if (choseNothing(report)) {
        switch (report.selection->choice) {
        case Choice::Listed:
            return QString(); // the list says it
        case Choice::Counted:
            return selectionText(*report.selection);
        default:
            return QStringLiteral(
                "No message selected: the connection was closed without QUIT; nothing was deleted.");
        }
    }
    const CleanEnd end = endOf(report);
    // The ends differ only when endOf() took the selection's answer over the engine's. This return
    // comes before boxText is looked at, because that text would belong to the engine's end and
    // not to the user's No.
    if (end != report.outcome.end && end == CleanEnd::Declined)
        return QStringLiteral("Declined: the connection was closed without QUIT; nothing was deleted.");
    // These two ends have a text of their own, which wins over any boxText. The others go on to
    // the checks below.
    switch (end) {
    case CleanEnd::Counted:
        // A countText supplied with the report takes precedence; otherwise the line is built from
        // the outcome's count and bytes.
        return report.countText.isEmpty() ? countLine(report.outcome) : report.countText;
    case CleanEnd::NoGoAhead: // the command asks for no go-ahead only when it has no terminal
        return QStringLiteral("Not confirmed: there is no terminal to ask on and --yes was not given. "
                              "The connection was closed without QUIT; nothing was deleted.");
    default:
        break;
    }
    // The refusal says what asked for the headers, so that the choice can be made without them.
    if (end == CleanEnd::HeadersNotOffered && !report.headerOptions.isEmpty())
        return report.outcome.boxText + QStringLiteral("\nThe options that need them: ") +
               report.headerOptions.join(QStringLiteral(", ")) +
               QStringLiteral("; --larger-than and --list do not.");
    // Also reached by HeadersNotOffered when no header options were recorded; the box text then
    // stands alone.
    if (!report.outcome.boxText.isEmpty())
        return report.outcome.boxText;
    // A No to the emptying's question arrives here with the outcome itself Declined, and gets the
    // same sentence as a No to the selection's question above, unless the outcome brought its own
    // box text.
    if (report.outcome.end == CleanEnd::Declined)
        return QStringLiteral("Declined: the connection was closed without QUIT; nothing was deleted.");
    if (report.outcome.end == CleanEnd::SocketFailure && !report.outcome.socketError.isEmpty())
        return report.outcome.socketError; // a failure with no number has no box
    return QString();
}

bool endingIsSuccess(const Report& report) {
    // Follows the exit status, so a deletion with some refusals, status 1, does not count as
    // success.
    return exitStatusFor(report) == ExitDone;
}

QByteArray reportJson(const Report& report) {
    const CleanOutcome& o = report.outcome;
    // These keys are present in every report, whatever the ending, so a reader can rely on them.
    // Their values may still be empty or zero, and "message" is empty when endingText() has
    // nothing to say.
    QJsonObject object{
        {QStringLiteral("account"), report.account},
        {QStringLiteral("host"), report.host},
        {QStringLiteral("port"), report.port},
        {QStringLiteral("security"), report.security},
        {QStringLiteral("secured"), report.secured},
        {QStringLiteral("end"), endingWord(report)},
        {QStringLiteral("exitStatus"), static_cast<int>(exitStatusFor(report))},
        {QStringLiteral("message"), endingText(report)},
        {QStringLiteral("count"), o.count},
        {QStringLiteral("bytes"), o.bytes},
        {QStringLiteral("marked"), o.marked},
        {QStringLiteral("refused"), o.refused},
        {QStringLiteral("quitConfirmed"), o.quitConfirmed},
        {QStringLiteral("rounds"), o.rounds},
        {QStringLiteral("removed"), o.removed},
        {QStringLiteral("kept"), o.kept},
        {QStringLiteral("serverReply"), o.serverReply},
        {QStringLiteral("seconds"), report.seconds},
    };
    // Left out when empty, not written as an empty string: a reader has to test for the key.
    if (!o.saslMechanism.isEmpty())
        object.insert(QStringLiteral("mechanism"), o.saslMechanism);
    // Where the removed messages went through a Trash and were expunged there (Gmail).
    if (!o.emptiedFolder.isEmpty())
        object.insert(QStringLiteral("emptiedFolder"), o.emptiedFolder);
    // The four keys added here exist only for a clean with a selection. An empty "deleted" array
    // therefore means that none is recorded as removed, while a missing one means that no choice
    // was made.
    if (report.selection) {
        object.insert(QStringLiteral("selected"), report.selection->count);
        object.insert(QStringLiteral("selectedBytes"), report.selection->bytes);
        // What was removed for certain, each by the identity that found it in every session.
        QJsonArray deleted;
        // Shared by both loops below, so that entries from whole summaries and from bare
        // identities have the same three fields. Latin-1 maps each byte of the uidl to one
        // character, so no byte is lost in the conversion.
        const auto add = [&deleted](const MessageIdentity& identity) {
            deleted.append(QJsonObject{{QStringLiteral("uidl"), QString::fromLatin1(identity.uidl)},
                                       {QStringLiteral("size"), identity.size},
                                       {QStringLiteral("headerDigest"), headerDigestText(identity)}});
        };
        for (const MessageSummary& m : o.deletedMessages)
            add(m.identity());
        for (const MessageIdentity& identity : o.chosenIdentities)
            add(identity);
        object.insert(QStringLiteral("deleted"), deleted);
        object.insert(QStringLiteral("left"), o.chosenLeft);
    }
    // Compact JSON has no line breaks of its own, so with the added line end each report is
    // exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace plsr::cli
