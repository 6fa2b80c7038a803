// The one way out of a clean. Every ending runs through CleanRun::end(), which does, in order,
// what that ending asks for:
//  - a way out the dialogue chose (a refusal, an empty mailbox, an answer No, a reply it cannot
//    go on from, the server's answer to QUIT): the reply that decided it stays in the status line
//    where the user should see it, the box is shown while the connection still stands, then the
//    dialogue goes back to its start, the button comes back and the connection is closed without
//    QUIT. Nothing the server does while that box is open changes this ending. A last command
//    the dialogue sent without waiting for its answer (IMAP's LOGOUT after the expunges) is
//    delivered by the close, on this way out as on the rounds' one below.
//  - an ending the rounds go on from (CleanWindow::holdsEnding): the reply stays in the status
//    line and the connection is closed; the box, the button and the progress wait for the last
//    session.
//  - a connection lost under the clean (closed, reset, timed out): the dialogue goes back to its
//    start, the button comes back and the status line is cleared first, and the box says what
//    was lost; unless the rounds hold it, to say also what earlier rounds removed for certain.
// Either way the progress is cleared and the window is told the outcome last.

#include "clean/ChooseServer.h"
#include "clean/CleanRun.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

// The box an ending shows, with its values filled in; none for an answer No or a failure the
// user cannot act on.
struct ShownBox {
    const BoxText* box = nullptr;
    QString text;
};

// A refusal's box keeps its own first line; the server's words follow on a second, for a server
// that refuses for a reason of its own ("-ERR no memory available") without a response code.
ShownBox withServerReply(const BoxText& box, const QString& reply) {
    return {&box, reply.isEmpty() ? box.toString() : box.toString() + u'\n' + reply};
}

ShownBox boxFor(const CleanOutcome& o, const BoxText* given) {
    const BoxText* chosen = given;
    switch (o.end) {
    case CleanEnd::PasswordRefused:
        return withServerReply(box::InvalidPassword, o.serverReply);
    case CleanEnd::UserRefused:
        return withServerReply(box::InvalidAccount, o.serverReply);
    case CleanEnd::MailboxInUse:
        return {&box::MailboxInUse, box::MailboxInUse.toString().arg(o.serverReply)};
    case CleanEnd::LoginDelay:
        return {&box::LoginDelay, box::LoginDelay.toString().arg(o.serverReply)};
    case CleanEnd::ServerFailureTemporary:
    case CleanEnd::ServerFailurePermanent:
        return {&box::MailboxNotOpened, box::MailboxNotOpened.toString().arg(o.serverReply)};
    case CleanEnd::TokenRefused:
        return {&box::TokenRefused, box::TokenRefused.toString().arg(o.serverReply)};
    case CleanEnd::OAuth2NotOffered:
        chosen = &box::OAuth2NotOffered;
        break;
    case CleanEnd::HeadersNotOffered:
        chosen = &box::NoHeaders;
        break;
    case CleanEnd::AlreadyEmpty:
        chosen = &box::AlreadyEmpty;
        break;
    case CleanEnd::UnexpectedReply:
        chosen = &box::UnexpectedReply;
        break;
    case CleanEnd::ServerClosed:
        chosen = &box::ClosedByServer;
        break;
    case CleanEnd::DeletionNotConfirmed:
        chosen = &box::DeletionNotConfirmed;
        break;
    case CleanEnd::Deleted:
        if (given && !o.boxText.isEmpty())
            return {given, o.boxText}; // with a line of the dialogue's own under its first
        if (o.refused == 0 && (!o.deletedMessages.empty() || !o.chosenIdentities.isEmpty()))
            return {&box::ChosenDeleted, box::ChosenDeleted.toString().arg(intToStr(o.marked))};
        if (o.refused == 0)
            return {&box::AllDeleted, box::AllDeleted.toString()};
        return {&box::NotAllDeleted,
                box::NotAllDeleted.toString().arg(intToStr(o.refused), intToStr(o.count))};
    case CleanEnd::Declined:
    case CleanEnd::Counted:
    case CleanEnd::NoGoAhead:
    case CleanEnd::Abandoned:
        chosen = nullptr;
        break;
    default: // Rejected, a socket failure and the endings of a secure connection: the caller names the box
        break;
    }
    if (!chosen)
        return {};
    return {chosen, given && !o.boxText.isEmpty() ? o.boxText : chosen->toString()};
}

// Where the provider is known to differ, its boxes say how.
void addProviderLine(ShownBox& shown, const CleanRequest& request, const CleanWindow& window) {
    const ServerChoice* server = request.server ? &*request.server : nullptr;
    QString line;
    if (shown.box == &box::InvalidPassword)
        line = passwordRefusedLine(server, window.providersHelp());
    else if (shown.box == &box::AllDeleted && request.rounds == RoundsMode::Off)
        line = mayHaveKeptLine(server, request.download);
    if (!line.isEmpty())
        shown.text += u'\n' + line;
}

// Moved to a Trash and expunged there: the box says they are gone from there too. A later session's
// box is the rounds' to complete, with what every session removed.
void addEmptiedFolderLine(ShownBox& shown, const CleanOutcome& o, const CleanRequest& request) {
    if (shown.box && o.end == CleanEnd::Deleted && o.marked > 0 && !o.emptiedFolder.isEmpty() &&
        request.round <= 1)
        shown.text += alsoRemovedFromLine(o.emptiedFolder);
}

void show(CleanWindow& window, const ShownBox& shown) {
    if (!shown.box)
        return;
    if (shown.box->type == BoxType::Information)
        window.showInformation(shown.text);
    else
        window.showError(shown.text);
}

// The reply that decided the ending stays in the status line.
bool showsReply(const CleanOutcome& o) {
    switch (o.end) {
    case CleanEnd::UserRefused:
    case CleanEnd::MailboxInUse:
    case CleanEnd::LoginDelay:
    case CleanEnd::ServerFailureTemporary:
    case CleanEnd::ServerFailurePermanent:
    case CleanEnd::TokenRefused:
    case CleanEnd::Deleted:
    case CleanEnd::DeletionNotConfirmed:
        return true;
    case CleanEnd::UnexpectedReply:
        return !o.replyTooLong; // a line past the cap is not worth showing
    default:
        return false;
    }
}

bool clearsStatus(const CleanOutcome& o) {
    switch (o.end) {
    case CleanEnd::Rejected:
    case CleanEnd::PasswordRefused:
    case CleanEnd::SecureConnectionNotOffered:
    case CleanEnd::OAuth2NotOffered:
    case CleanEnd::HeadersNotOffered:
    case CleanEnd::Deleted:
        return true;
    case CleanEnd::UnexpectedReply:
        return o.replyTooLong;
    default:
        return false;
    }
}

} // namespace

void CleanRun::end(CleanOutcome o, const BoxText* given) {
    const bool wasRunning = phase_ == Phase::Running;
    ++generation_;
    phase_ = Phase::Ending;
    asking_ = false;
    pendingEnd_.reset();
    pendingBox_ = nullptr;
    outstanding_ = 0;
    framer.clear();
    imapFramer.clear();

    ShownBox shown = boxFor(o, given);
    addProviderLine(shown, request, window);
    addEmptiedFolderLine(shown, o, request);
    o.boxText = shown.text;
    o.box = shown.box;
    // A command sent last and not waited for still has to reach the server: the connection closes
    // delivering what was sent, and not at once.
    const auto close = [this, &o] {
        if (o.lastUnanswered)
            connection.deactivate();
        else
            connection.closeConnection();
    };
    const auto giveBack = [this] {
        state.Step = AwaitGreeting;
        window.setCleanEnabled(true);
        window.showProgress(0, 0);
    };

    if (o.end == CleanEnd::Abandoned) {
        giveBack();
        connection.deactivate(); // a QUIT already sent still reaches the server
    } else if (o.connectionLost) {
        // A link lost after confirmed rounds: the rounds' box says what was removed for certain.
        const bool held = wasRunning && window.holdsEnding(o);
        if (held)
            state.Step = AwaitGreeting;
        else
            giveBack();
        // A socket failure has closed the connection already, or left it for the next clean's RSET.
        if (o.end != CleanEnd::SocketFailure)
            connection.closeConnection();
        if (!held) {
            window.clearStatus();
            show(window, shown);
        }
    } else if (wasRunning && window.holdsEnding(o)) {
        if (showsReply(o))
            window.showStatus(o.serverReply);
        state.Step = AwaitGreeting;
        close();
    } else {
        if (showsReply(o))
            window.showStatus(o.serverReply);
        show(window, shown);
        if (wasRunning) {
            giveBack();
            if (clearsStatus(o))
                window.clearStatus();
            if (shown.box == &box::InvalidPassword)
                window.focusPassword();
            close();
        }
    }
    phase_ = Phase::Idle;
    tally = CleanOutcome();
    lastReply_.clear();
    counted = false;
    if (!lateReport_)
        window.cleanEnded(o);
}

} // namespace plsr
