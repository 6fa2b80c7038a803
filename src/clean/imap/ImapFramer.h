#pragma once
// Cuts what an IMAP server sends into whole responses. A response is a line, unless the line ends
// with a literal's announcement "{n}" (or "{n+}"): then n octets of any kind follow, and the
// response goes on after them, up to a line that announces no further literal. Every part has a
// cap, so that a server that announces a huge literal, or never ends its line, cannot grow the
// buffer without end: past a cap the stream cannot be read any more and the framer says so.

#include <QByteArray>
#include <optional>

namespace plsr {

class ImapFramer {
public:
    // One line of a response, its CR LF included. A SEARCH of a large mailbox answers on one line
    // of about eight octets a message, so this covers a million messages.
    static constexpr qsizetype MaxLineBytes = 16 * 1024 * 1024;
    // One literal: the header fields of a message, or a folder's name.
    static constexpr qsizetype MaxLiteralBytes = 1024 * 1024;
    // One response, its lines and literals together.
    static constexpr qsizetype MaxResponseBytes = 24 * 1024 * 1024;

    enum class State {
        Reading,  // what has come holds no further whole response yet
        Overlong, // a line, a literal or a response past its cap: nothing more can be read
    };

    void append(const QByteArray& bytes);
    // The next whole response, literals included, with its last CR LF; none while it is still
    // coming or once the stream is overlong.
    std::optional<QByteArray> next();
    State state() const { return state_; }
    bool overlong() const { return state_ == State::Overlong; }
    // Bytes received and not handed out.
    qsizetype pendingBytes() const { return buffer_.size() - start_; }
    void clear();

private:
    // Moves scan_ over whatever has come of the response being read; true once it is whole.
    bool scan();
    void compact();

    QByteArray buffer_;
    qsizetype start_ = 0;       // first byte of the response being read
    qsizetype scan_ = 0;        // how far that response has been looked at
    qsizetype lineStart_ = 0;   // where its current line began
    qsizetype literalLeft_ = 0; // octets of an announced literal still to come
    State state_ = State::Reading;
};

// The literal a line announces at its end ("... {12}\r\n", or the non-synchronising "{12+}"), if
// it announces one. -1 when it does not; -2 when the number is too large to be any literal.
qint64 announcedLiteral(const char* lineBegin, const char* lineEnd);

} // namespace plsr
