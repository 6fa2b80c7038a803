#pragma once
// Cuts what the server sends into reply lines. TCP delivers bytes, not replies: a greeting may
// arrive in two segments and two replies in one, so each complete line (ending with LF) becomes one
// reply, and a partial line waits for its rest.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace plsr {

class ReplyFramer {
public:
    // RFC 1939 allows 512 octets for a reply line; this leaves room for chatty servers while
    // keeping a hostile one from growing the buffer without end.
    static constexpr qsizetype MaxLineBytes = 4096;

    void append(const QByteArray& bytes);
    // Appends no more than keeps `limit` bytes waiting; false when some had to be dropped.
    bool appendAtMost(const QByteArray& bytes, qsizetype limit);
    // The next complete line with its line end, if one is there.
    std::optional<QByteArray> nextLine();
    // The complete line `index` places after the next one, without taking anything.
    std::optional<QByteArray> peekLine(qsizetype index = 0) const;
    // What waits of the current line, up to and including its line end when that has come,
    // whatever its length: for content passed over unread, where no line is kept.
    QByteArrayView pieceAhead() const;
    // Takes the first `bytes` of pieceAhead().
    void skip(qsizetype bytes);
    // Complete lines waiting to be taken.
    qsizetype pendingLines() const { return pendingLines_; }
    // Bytes received and not taken yet, partial line included.
    qsizetype pendingBytes() const { return buffer_.size() - start_; }
    // True once the server has sent a line longer than MaxLineBytes (ended or not).
    bool overlong() const;
    // Whether anything received is still waiting, a partial line included.
    bool holdsBytes() const { return start_ < buffer_.size(); }
    void clear();

private:
    QByteArray buffer_;
    qsizetype start_ = 0; // first byte not yet handed out
    qsizetype pendingLines_ = 0;
};

// A line without its LF and the CR before it.
inline QByteArrayView withoutLineEnd(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A reply line as text, without its line end: what the status line shows. Control and
// formatting characters show as U+FFFD, a tab as a space.
QString lineText(QStringView line);

} // namespace plsr
