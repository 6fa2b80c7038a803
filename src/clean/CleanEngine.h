#pragma once
// The cleaning engine as the main window sees it: one entry per event. No entry throws: each
// catches whatever goes wrong and hands it to AppException, so that no exception ever crosses
// the event loop.

#include "clean/CleanConnection.h"
#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "clean/ReplyDeadline.h"

#include <exception>
#include <memory>

namespace plsr {

class ESocketError;

class CleanEngine {
public:
    CleanEngine(CleanState& state, CleanWindow& window, CleanConnection& connection);
    ~CleanEngine();
    CleanEngine(const CleanEngine&) = delete;
    CleanEngine& operator=(const CleanEngine&) = delete;

    // A clean starts (or is refused, with its box) for what the front end asks.
    void start(const CleanRequest& request);
    void btnCleanClick();    // the "Clean &MailBox" button: start() with the window's request
    void wsSockLookup();     // the component is about to resolve the host
    void wsSockConnecting(); // the host is resolved, the TCP connection is being made
    void wsSockConnect();    // the connection is made
    void wsSockRead();       // bytes have arrived
    void wsSockSecured();    // the TLS handshake is done
    void wsSockDisconnect(); // the server closed the connection normally
    // A failure found by the socket component outside any call of ours (refused, reset, timed out).
    void wsSockError(const ESocketError& error);

    // The program-wide failure handler: socket failures end the clean, everything else is dropped.
    void AppException(std::exception_ptr failure);

    // The front end gives up (the window closes): a clean under way ends as Abandoned, and the
    // connection closes without QUIT (one already sent still reaches the server).
    void abandon();

    // The front end asks the user whether to stop: until it unpauses, no further RETR, DELE or
    // QUIT goes out, in this session or a later one of the clean; replies are still taken.
    void pauseDeletions(bool paused);

    // What the engine keeps of the server's input, not yet taken as replies (POP3's lines, or
    // IMAP's whole responses); none once a clean has ended.
    qsizetype bufferedBytes() const;
    // The clock the deadlines of replies of several lines are measured on (ReplyDeadline.h); a
    // steady clock unless a test sets its own.
    void setReplyClock(ReplyClock clock);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace plsr
