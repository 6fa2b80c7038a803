#pragma once
// What the parts of the engine share during one clean: the state, the window, the connection,
// the reply buffer, which replies are awaited, the tally that becomes the clean's outcome, and
// the one way out of a clean, end().
//
// Message boxes run a nested event loop in which the server may send, close the connection or
// fail. What it sends meanwhile waits in the connection and is taken once the step is done; a
// close or a failure while the confirmation box is open waits for the answer; once a way out has
// been chosen, nothing the server does changes it.

#include "clean/BoxTexts.h"
#include "clean/CleanConnection.h"
#include "clean/CleanOutcome.h"
#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "clean/ReplyDeadline.h"
#include "clean/ReplyFramer.h"
#include "clean/imap/ImapFramer.h"

#include <QByteArray>
#include <optional>
#include <utility>

namespace plsr {

class CleanRun {
public:
    CleanRun(CleanState& st, CleanWindow& win, CleanConnection& conn);

    CleanState& state;
    CleanWindow& window;
    CleanConnection& connection;
    // What the front end asked of the clean under way (or of the last one).
    CleanRequest request;
    ReplyFramer framer;
    // IMAP's, which frames whole responses (literals included) rather than lines. Both are emptied
    // at every start and every end: nothing a server sent once the way out was chosen is read,
    // and a flood must not stay held until the next clean.
    ImapFramer imapFramer;
    // What the clean has reached so far: the DELE replies, the last reply, the capabilities.
    // Empty again once the clean has ended.
    CleanOutcome tally;
    // STAT has answered in the clean under way. Its figures are kept once, in the state's
    // MsgCount and MsgBytes, which outlive the clean: the outcome takes them from there.
    bool counted = false;

    // A new clean starts: forget what an earlier connection left behind.
    void begin();
    // A clean is under way and no way out has been chosen yet.
    bool running() const { return phase_ == Phase::Running; }
    // Connected in plain text, and not a byte has come since.
    bool silentSinceConnect() const { return silentSinceConnect_; }
    // Bytes came, or a TLS handshake was answered.
    void serverSpoke() { silentSinceConnect_ = false; }

    // The connection is made: the greeting is the one reply that needs no command. Nothing is
    // awaited when the clean is over already.
    void awaitGreeting();
    // Takes every byte the connection holds into the framer. False when it held none, or when it
    // held more than any reply stream could (the clean has then ended as an unexpected reply).
    bool takeInput();
    // How much of the server's input may wait: room for the replies to `inFlight` commands in
    // flight (see InputLimit.h).
    void limitInput(qint32 inFlight);
    // Sends commands (one, or `replies` pipelined in one write) whose replies the dialogue will
    // wait for, giving up after deadlineMs without any reply (-1: the request's deadline). Every byte that
    // came before is taken first: a complete line that no earlier command accounts for was not sent in reply
    // to these (nor is a line over the cap a reply at all), so the clean ends as an unexpected reply instead,
    // nothing is sent, and this returns false.
    [[nodiscard]] bool send(const QByteArray& commands, int deadlineMs = -1, qint32 replies = 1);
    // The request's reply deadline (deadlineMs -1 above).
    int replyDeadline() const { return request.replyDeadlineMs; }
    // As send(), for commands whose replies run to several lines (TOP), sent while earlier ones
    // are still coming: lines cannot be counted against commands then, so none is looked at here;
    // the reader of those replies judges them.
    [[nodiscard]] bool sendAmid(const QByteArray& commands, qint32 replies);
    // Takes the next line as the reply to the oldest command outstanding; false when none is.
    bool takeReply(const QByteArray& line);

    // The lines of a reply of several (its status line taken) that may hold up to `bytes`: it
    // must end within wholeReplyMs() from now (ReplyDeadline.h).
    void startLongReply(qint64 bytes);
    // More of it came, or none: the deadline is armed for the time that is left. False when that
    // time is up: the clean has then ended as for any reply deadline.
    [[nodiscard]] bool longReplyGoesOn();
    // It is whole: the next reply outstanding, if any, has the regular deadline.
    void longReplyDone();
    ReplyClock clock;
    qint32 outstanding() const { return outstanding_; }

    // Asks the confirmation question. A close or a failure while the box is open is kept for
    // endPending(): it ends the clean once the user has answered.
    bool ask(const QString& question);
    bool asking() const { return asking_; }
    // Asks the window which messages of the list to delete, as ask() asks its question.
    std::optional<MessageSet> choose(const MessageList& list);
    // The ending that waited for the answer, if any, ended at once.
    bool endPending();
    // The connection ended the clean (closed, failed): at once, or when the open question has
    // been answered.
    void endFromOutside(const CleanOutcome& outcome, const BoxText* box = nullptr);

    // The tally, ending as `end`.
    CleanOutcome outcome(CleanEnd end) const;
    // The one way out of a clean: shows its box, gives the button back, closes the connection
    // and tells the window, in the order the ending asks for (see CleanEnding.cpp). The box
    // follows from the outcome; `box` gives it where the outcome alone does not (Rejected, the
    // secure connection's endings), and outcome.boxText, when set, is its text with its values in.
    void end(CleanOutcome outcome, const BoxText* box = nullptr);

    using Ticket = quint64;
    // Changes with every start and every end: a step that belongs to a clean knows it is over.
    Ticket ticket() const { return generation_; }
    bool isCurrent(Ticket t) const { return t == generation_; }

private:
    enum class Phase { Idle, Running, Ending };

    Phase phase_ = Phase::Idle;
    bool lateReport_ = false; // a failure with no clean running: the window is set back, no outcome
    qint32 outstanding_ = 0;  // commands (or the greeting) whose reply has not come yet
    qint64 heldLimit_ = 0;    // the most input the framer may keep untaken
    bool silentSinceConnect_ = false;
    qint64 longReplyEndsAt_ = 0; // by clock: when the reply of several lines under way must be whole
    // The last reply as it came: made text for the outcome only, not for every DELE's reply.
    QByteArray lastReply_;
    bool asking_ = false;
    std::optional<CleanOutcome> pendingEnd_;
    const BoxText* pendingBox_ = nullptr;
    Ticket generation_ = 0;
};

} // namespace plsr
