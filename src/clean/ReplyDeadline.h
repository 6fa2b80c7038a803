#pragma once
// How long the dialogue waits for a reply before it gives up on the server.

#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <limits>

namespace plsr {

// Any reply: RFC 1939's servers answer at once; a minute covers a slow link and a busy server.
inline constexpr int ReplyDeadlineMs = 60000;

// A reply of several lines (CAPA, UIDL, LIST, TOP, RETR) must come whole within the reply
// deadline and the time a slow link needs for its size at LeastBytesPerSecond (128 kbit/s),
// measured from its status line: bytes that trickle in do not start the wait again, or a server
// sending one byte every few seconds would hold the clean for ever. The size is what the reply
// can hold at most, as far as the server's figures tell; a figure counts only up to
// MaxCountedBytes, so that no claimed size lengthens the wait past base + 4,096 s.
inline constexpr qint64 LeastBytesPerSecond = 16 * 1024;
inline constexpr qint64 MaxCountedBytes = 64 * 1024 * 1024;
// What a line of UIDL or LIST holds at most, as far as the deadline counts it: a number, a
// 70-character id (RFC 1939) and the line end.
inline constexpr qint64 ListingLineBytes = 80;

constexpr qint64 wholeReplyMs(int baseMs, qint64 bytes) {
    return qint64(baseMs) + std::clamp<qint64>(bytes, 0, MaxCountedBytes) * 1000 / LeastBytesPerSecond;
}

// The monotonic clock those deadlines are measured on, in milliseconds.
using ReplyClock = std::function<qint64()>;

// The reply to QUIT: the server removes every marked message before it answers, and a large
// mailbox takes it tens of seconds, so the minute grows by a second per 1,000 messages marked.
constexpr int quitDeadlineMs(qint32 marked, int replyDeadlineMs = ReplyDeadlineMs) {
    const qint64 ms = qint64(replyDeadlineMs) + std::max<qint32>(marked, 0);
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

} // namespace plsr
