/*
 * Routes the events of a clean to the objects that carry it out. The start of a clean, the POP3
 * dialogue and the IMAP dialogue are all built on one CleanRun, which holds the state, window and
 * connection they share. Socket events go to the start steps first, then, once connected, to
 * whichever dialogue the state's protocol selects. Exceptions from these handlers and errors
 * reported by the socket end up in the same failure handler.
 */
#include "clean/CleanEngine.h"

#include "clean/AppException.h"
#include "clean/CleanRun.h"
#include "clean/CleanStart.h"
#include "clean/Dialogue.h"
#include "clean/WindowRequest.h"
#include "clean/imap/ImapDialogue.h"
#include "platform/core/SocketError.h"

namespace plsr {

struct CleanEngine::Parts {
    Parts(CleanState& state, CleanWindow& window, CleanConnection& connection)
        : run(state, window, connection), start(run), dialogue(run), imap(run) {}
    // Read afresh at each event, so the protocol in the state must not change while a connection
    // is in use, or its replies would go to the other dialogue.
    bool imapClean() const { return run.state.CleanProtocol == MailProtocol::Imap; }
    // Must stay the first member: members are constructed in declaration order, and the three
    // below are built from it.
    CleanRun run;
    CleanStart start;
    Dialogue dialogue;
    ImapDialogue imap;
};

CleanEngine::CleanEngine(CleanState& state, CleanWindow& window, CleanConnection& connection)
    : parts_(std::make_unique<Parts>(state, window, connection)) {}

// Defaulted here rather than in the header because unique_ptr can only delete Parts where the type
// is complete.
CleanEngine::~CleanEngine() = default;

namespace {

// Runs one handler; whatever it throws goes to the failure handler instead of the event loop.
template <typename Handler> void guarded(CleanEngine& engine, Handler&& handler) {
    try {
        handler();
    } catch (...) {
        engine.AppException(std::current_exception());
    }
}

} // namespace

void CleanEngine::start(const CleanRequest& request) {
    guarded(*this, [&] { parts_->start.onCleanClicked(request); });
}
void CleanEngine::btnCleanClick() {
    start(windowRequest(parts_->run.state, parts_->run.window));
}
void CleanEngine::wsSockLookup() {
    guarded(*this, [&] { parts_->start.onLookup(); });
}
void CleanEngine::wsSockConnecting() {
    guarded(*this, [&] { parts_->start.onConnecting(); });
}
void CleanEngine::wsSockConnect() {
    guarded(*this, [&] {
        // Runs before either dialogue; if it throws, neither is told of the connection.
        parts_->start.onConnected();
        if (parts_->imapClean())
            parts_->imap.onConnected();
        else
            parts_->dialogue.onConnected();
    });
}
void CleanEngine::wsSockRead() {
    guarded(*this, [&] { parts_->imapClean() ? parts_->imap.onRead() : parts_->dialogue.onRead(); });
}
void CleanEngine::wsSockSecured() {
    guarded(*this, [&] { parts_->imapClean() ? parts_->imap.onSecured() : parts_->dialogue.onSecured(); });
}
void CleanEngine::wsSockDisconnect() {
    guarded(*this,
            [&] { parts_->imapClean() ? parts_->imap.onServerClosed() : parts_->dialogue.onServerClosed(); });
}
void CleanEngine::wsSockError(const ESocketError& error) {
    // Wrapped as if it had been thrown, so the handler sees one form of failure.
    AppException(std::make_exception_ptr(error));
}

void CleanEngine::abandon() {
    try {
        CleanRun& run = parts_->run;
        // Only a running clean has an outcome to report; otherwise a connection still open is just
        // closed.
        if (run.running())
            run.end(run.outcome(CleanEnd::Abandoned));
        else if (run.connection.connected())
            run.connection.deactivate();
    } catch (...) {
        // Going away: there is nobody left to tell.
    }
}

void CleanEngine::pauseDeletions(bool paused) {
    guarded(*this, [&] { parts_->dialogue.pauseDeletions(paused); });
}

qsizetype CleanEngine::bufferedBytes() const {
    return parts_->run.framer.pendingBytes() + parts_->run.imapFramer.pendingBytes();
}

void CleanEngine::AppException(std::exception_ptr failure) {
    try {
        // The qualification is needed: inside this member the plain name finds the member itself,
        // not the free function.
        plsr::AppException(parts_->run, std::move(failure));
    } catch (...) {
        // The failure handler is the last stop: nothing it does may reach the event loop.
    }
}

void CleanEngine::setReplyClock(ReplyClock clock) {
    parts_->run.clock = std::move(clock);
}

} // namespace plsr
