#pragma once
// How much of the server's input may wait before the dialogue takes it. A step that shows a box
// or flushes a batch of commands takes nothing until it is done, and a server may send meanwhile:
// the socket is asked to hold at most waitingInputBytes() unread (beyond it the server waits
// on a full TCP window, so a flood costs nothing here), and the dialogue keeps at most
// heldInputBytes() of what it has taken but not yet used as replies. Both follow the window of
// commands in flight (CommandWindow.h), set before the window's first write, so that a clean's
// first steps hold little and a full window's replies never wait on our side.

#include "clean/Deletions.h"
#include "clean/ReplyFramer.h"

#include <QtGlobal>

namespace plsr {

// RFC 1939: a reply line is at most 512 octets, its CR LF included.
inline constexpr qint64 RegularReplyBytes = 512;

// A reply line at the cap, and the replies to a window of DELE at the regular size: what a
// well-behaved server can have sent before the dialogue looks again.
constexpr qint64 waitingInputBytes(qint32 window) {
    return ReplyFramer::MaxLineBytes + qint64(window) * RegularReplyBytes;
}
inline constexpr qint64 MaxWaitingInputBytes = waitingInputBytes(Deletions::MaxWindow);

// Before any window: the greeting, the lists and the login's replies, sent one at a time or
// pipelined, fit many times over in room for this many replies.
inline constexpr qint32 FirstStepsInFlight = 963;

// A TLS layer decrypts everything it has pulled in, so one read may bring up to about twice
// what the socket was asked to hold, plus a record. More than this at once is no reply stream.
constexpr qint64 heldInputBytes(qint64 waiting) {
    return 4 * waiting;
}
inline constexpr qint64 MaxHeldInputBytes = heldInputBytes(MaxWaitingInputBytes);

} // namespace plsr
