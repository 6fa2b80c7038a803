#pragma once
// How long the dialogue waits for a reply before it gives up on the server.

#include <QtGlobal>
#include <algorithm>
#include <limits>

namespace plsr {

// Any reply: RFC 1939's servers answer at once; a minute covers a slow link and a busy server.
inline constexpr int ReplyDeadlineMs = 60000;

// The reply to QUIT: the server removes every marked message before it answers, and a large
// mailbox takes it tens of seconds, so the minute grows by a second per 1,000 messages marked.
constexpr int quitDeadlineMs(qint32 marked, int replyDeadlineMs = ReplyDeadlineMs) {
    const qint64 ms = qint64(replyDeadlineMs) + std::max<qint32>(marked, 0);
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

} // namespace plsr
