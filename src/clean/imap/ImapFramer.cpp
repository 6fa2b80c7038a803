/*
 * Finds where each response ends in a buffer that grows as bytes arrive. append() adds bytes;
 * next() lets scan() go on from where it last stopped, cuts out a finished response and has
 * compact() drop what was handed out. Passing a cap sets Overlong, after which append() and next()
 * do nothing until clear().
 */
#include "clean/imap/ImapFramer.h"

#include <cstring>

namespace plsr {

// Reads backwards from the LF: for "{12+}" CR LF it steps over LF, CR, "}" and "+", then collects
// "12" and requires "{" before it. "{}" has no digits and gives -1.
qint64 announcedLiteral(const char* lineBegin, const char* lineEnd) {
    // lineEnd points past the LF.
    const char* p = lineEnd - 1;
    if (p < lineBegin || *p != '\n')
        return -1;
    if (p > lineBegin && p[-1] == '\r')
        --p;
    if (p <= lineBegin || p[-1] != '}')
        return -1;
    --p;
    if (p > lineBegin && p[-1] == '+')
        --p;
    const char* digitsEnd = p;
    while (p > lineBegin && p[-1] >= '0' && p[-1] <= '9')
        --p;
    if (p == digitsEnd || p <= lineBegin || p[-1] != '{')
        return -1;
    qint64 value = 0;
    for (const char* d = p; d < digitsEnd; ++d) {
        value = value * 10 + (*d - '0');
        // Tested after each digit, so a long run of digits stops here before value can overflow.
        if (value > ImapFramer::MaxLiteralBytes)
            return -2;
    }
    return value;
}

void ImapFramer::append(const QByteArray& bytes) {
    if (state_ == State::Overlong)
        return;
    buffer_.append(bytes);
}

bool ImapFramer::scan() {
    const qsizetype end = buffer_.size();
    while (scan_ < end) {
        // Literal octets are skipped unread, as an LF among them ends no line. literalLeft_
        // carries the rest over to the next call.
        if (literalLeft_ > 0) {
            const qsizetype take = std::min(literalLeft_, end - scan_);
            scan_ += take;
            literalLeft_ -= take;
            if (literalLeft_ > 0)
                return false;
            lineStart_ = scan_; // the response's line goes on after the literal
            continue;
        }
        const char* base = buffer_.constData();
        const void* lf = std::memchr(base + scan_, '\n', size_t(end - scan_));
        if (!lf) {
            // The next call searches only new bytes. The caps are tested here too, since a line
            // that never ends would not reach the test below.
            scan_ = end;
            if (scan_ - lineStart_ > MaxLineBytes || scan_ - start_ > MaxResponseBytes)
                state_ = State::Overlong;
            return false;
        }
        const qsizetype lineEnd = static_cast<const char*>(lf) - base + 1;
        scan_ = lineEnd;
        if (lineEnd - lineStart_ > MaxLineBytes || lineEnd - start_ > MaxResponseBytes) {
            state_ = State::Overlong;
            return false;
        }
        const qint64 literal = announcedLiteral(base + lineStart_, base + lineEnd);
        // The announced size counts before its octets arrive, so an oversized response is refused
        // without buffering it.
        if (literal == -2 || (literal > 0 && lineEnd - start_ + literal > MaxResponseBytes)) {
            state_ = State::Overlong;
            return false;
        }
        if (literal < 0)
            return true;
        // "{0}" leaves nothing to skip, but the response still goes on with another line.
        literalLeft_ = literal;
        lineStart_ = scan_;
    }
    return false;
}

std::optional<QByteArray> ImapFramer::next() {
    if (state_ == State::Overlong || !scan())
        return std::nullopt;
    QByteArray response = buffer_.mid(start_, scan_ - start_);
    start_ = scan_;
    lineStart_ = scan_;
    compact();
    return response;
}

void ImapFramer::compact() {
    // A long clean brings megabytes of responses: drop what has been handed out once it
    // outweighs what is left.
    if (start_ == buffer_.size()) {
        buffer_.clear();
    } else if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        // Moving the rest only when it is smaller than what is dropped keeps the copying low: with
        // start_ at 70000, a buffer of 150000 bytes stays and one of 130000 is cut.
        buffer_.remove(0, start_);
    } else {
        return;
    }
    // The offsets count from the buffer's start, so they must shift with it.
    scan_ -= start_;
    lineStart_ -= start_;
    start_ = 0;
}

void ImapFramer::clear() {
    buffer_.clear();
    start_ = scan_ = lineStart_ = 0;
    literalLeft_ = 0;
    state_ = State::Reading;
}

} // namespace plsr
