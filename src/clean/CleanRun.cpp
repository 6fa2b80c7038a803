/*
 * Keeps count of the replies one clean still awaits, arms the connection's deadline to match, and
 * turns trouble into an ending. begin() resets the shared state, then awaitGreeting() or send()
 * raises outstanding_, and takeReply() lowers it line by line. Bytes pass from the connection into
 * the framer through takeInput(), which send() also runs before it writes. Failures seen here
 * build an outcome() from the tally and pass it to end(), while those reported by the connection
 * come through endFromOutside(), which may hold them until an open question is answered.
 */
#include "clean/CleanRun.h"

#include "clean/AppException.h"
#include "clean/InputLimit.h"
#include "platform/core/SocketError.h"

#include <chrono>

namespace plsr {
namespace {

// A steady clock, so that setting the system time neither stretches nor cuts a deadline.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CleanRun::CleanRun(CleanState& st, CleanWindow& win, CleanConnection& conn)
    : state(st), window(win), connection(conn), clock(steadyMs) {}

void CleanRun::startLongReply(qint64 bytes) {
    const qint64 allowed = wholeReplyMs(replyDeadline(), bytes);
    longReplyEndsAt_ = clock() + allowed;
    connection.expectReply(int(std::min<qint64>(allowed, std::numeric_limits<int>::max())));
}

bool CleanRun::longReplyGoesOn() {
    if (!running())
        return false;
    // Arms only the time that is left, so a trickle of bytes cannot extend the reply: with 60000
    // ms allowed from 1000, bytes at 41000 leave 20000.
    const qint64 left = longReplyEndsAt_ - clock();
    if (left > 0) {
        connection.expectReply(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return true;
    }
    // As the connection's own deadline would have ended it, had the bytes not kept coming.
    connection.closeConnection();
    AppException(*this, std::make_exception_ptr(ESocketError::asynchronous(wsa::TimedOut)));
    return false;
}

void CleanRun::longReplyDone() {
    if (outstanding_ > 0)
        connection.expectReply(replyDeadline());
    else
        connection.replyArrived();
}

void CleanRun::begin() {
    // Makes every ticket taken earlier stale, so a step left over from a previous clean finds
    // isCurrent() false.
    ++generation_;
    phase_ = Phase::Running;
    outstanding_ = 0;
    silentSinceConnect_ = false;
    asking_ = false;
    pendingEnd_.reset();
    pendingBox_ = nullptr;
    tally = CleanOutcome();
    // MsgCount and MsgBytes may still hold an earlier clean's figures; outcome() leaves them out
    // until this is set again.
    counted = false;
    framer.clear();
    imapFramer.clear();
    lastReply_.clear();
    limitInput(FirstStepsInFlight);
}

void CleanRun::limitInput(qint32 inFlight) {
    const qint64 waiting = waitingInputBytes(inFlight);
    heldLimit_ = heldInputBytes(waiting);
    connection.limitInput(waiting);
}

void CleanRun::awaitGreeting() {
    if (!running())
        return;
    ++outstanding_;
    silentSinceConnect_ = true;
    connection.expectReply(replyDeadline());
}

bool CleanRun::takeInput() {
    const QByteArray bytes = connection.receiveText();
    if (bytes.isEmpty())
        return false;
    serverSpoke();
    if (framer.appendAtMost(bytes, heldLimit_))
        return true;
    CleanOutcome o = outcome(CleanEnd::UnexpectedReply);
    o.replyTooLong = true;
    end(o);
    return false;
}

bool CleanRun::send(const QByteArray& commands, int deadlineMs, qint32 replies) {
    if (deadlineMs < 0)
        deadlineMs = replyDeadline();
    (void)takeInput();
    // takeInput() returns false for no input as well as for too much, so its result cannot tell
    // whether it ended the clean; running() can.
    if (!running())
        return false;
    if (framer.overlong()) {
        CleanOutcome o = outcome(CleanEnd::UnexpectedReply);
        o.replyTooLong = true;
        end(o);
        return false;
    }
    // With one reply outstanding, one waiting line is legitimate; a second, at index 1, answers
    // nothing and is the one reported.
    if (framer.pendingLines() > outstanding_) {
        // A line the server sent before hearing this command cannot be its reply.
        CleanOutcome o = outcome(CleanEnd::UnexpectedReply);
        o.serverReply = lineText(QString::fromUtf8(framer.peekLine(outstanding_).value_or(QByteArray())));
        end(o);
        return false;
    }
    connection.sendText(commands);
    outstanding_ += replies;
    connection.expectReply(deadlineMs);
    return true;
}

bool CleanRun::sendAmid(const QByteArray& commands, qint32 replies) {
    if (!running())
        return false;
    connection.sendText(commands);
    outstanding_ += replies;
    connection.expectReply(replyDeadline());
    return true;
}

bool CleanRun::takeReply(const QByteArray& line) {
    if (outstanding_ == 0)
        return false;
    --outstanding_;
    lastReply_ = line;
    // The deadline measures the time without any reply while replies are outstanding.
    if (outstanding_ > 0)
        connection.expectReply(replyDeadline());
    else
        connection.replyArrived();
    return true;
}

// askConfirmation() runs a nested event loop, and asking_ makes endFromOutside() store an ending
// meanwhile. The caller has to run endPending() afterwards, or that ending is never acted on.
bool CleanRun::ask(const QString& question) {
    asking_ = true;
    const bool yes = window.askConfirmation(question);
    asking_ = false;
    return yes;
}

std::optional<MessageSet> CleanRun::choose(const MessageList& list) {
    asking_ = true;
    std::optional<MessageSet> chosen = window.chooseMessages(list);
    asking_ = false;
    return chosen;
}

void CleanRun::endFromOutside(const CleanOutcome& outcome, const BoxText* box) {
    if (phase_ == Phase::Ending)
        return; // the way out already chosen goes on as it was
    if (phase_ == Phase::Idle) {
        // A late report about a connection already given up: the window is set back as for
        // any failure, but the clean it belonged to has told its outcome already.
        lateReport_ = true;
        end(outcome, box);
        lateReport_ = false;
        return;
    }
    if (asking_) {
        // The first ending reported is kept with its box; later ones are dropped.
        if (!pendingEnd_) {
            pendingEnd_ = outcome;
            pendingBox_ = box;
        }
        return;
    }
    end(outcome, box);
}

bool CleanRun::endPending() {
    if (!pendingEnd_)
        return false;
    end(*pendingEnd_, pendingBox_);
    return true;
}

CleanOutcome CleanRun::outcome(CleanEnd end) const {
    CleanOutcome o = tally;
    o.end = end;
    o.serverReply = lineText(QString::fromUtf8(lastReply_));
    if (counted) {
        o.count = state.MsgCount;
        o.bytes = state.MsgBytes;
    }
    // Set only while the clean is running, so the outcome must be built before a way out is
    // chosen.
    o.quitSent = running() && state.Step == AwaitQuitReply;
    return o;
}

} // namespace plsr
