#pragma once
// How much of the server's input may wait before the dialogue takes it. A step that shows a box
// or flushes a batch of commands takes nothing until it is done, and a server may send meanwhile:
// the socket is asked to hold at most MaxWaitingInputBytes unread (beyond it the server waits
// on a full TCP window, so a flood costs nothing here), and the dialogue keeps at most
// MaxHeldInputBytes of what it has taken but not yet used as replies.

#include "clean/Deletions.h"
#include "clean/ReplyFramer.h"

#include <QtGlobal>

namespace plsr {

// RFC 1939: a reply line is at most 512 octets, its CR LF included.
inline constexpr qint64 RegularReplyBytes = 512;

// A reply line at the cap, and the replies to one pipelined batch of DELE at the regular size:
// what a well-behaved server can have sent before the dialogue looks again.
inline constexpr qint64 MaxWaitingInputBytes =
    ReplyFramer::MaxLineBytes + qint64(Deletions::PipelineWindow) * RegularReplyBytes;

// A TLS layer decrypts everything it has pulled in, so one read may bring up to about twice
// what the socket was asked to hold, plus a record. More than this at once is no reply stream.
inline constexpr qint64 MaxHeldInputBytes = 4 * MaxWaitingInputBytes;

} // namespace plsr
