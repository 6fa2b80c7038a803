#pragma once
// The body of a multi-line reply (RFC 1939): the lines that follow a "+OK" status line, up to a
// line holding a lone ".". A line the server began with "." had one more "." put before it
// ("dot-stuffing"), which comes off here. Lines are taken from the reply framer, so a body split
// anywhere over several reads comes out the same, and the framer's line cap holds here too.

#include "clean/ReplyFramer.h"

#include <QByteArrayList>

namespace plsr {

class MultiLineReply {
public:
    // A body larger than this is refused like an over-long line: a server that never ends its
    // list must not grow the buffer without end while the reply deadline runs.
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;

    enum class Progress {
        Pending,  // the terminating "." has not arrived yet
        Complete, // lines() holds the whole body; the framer holds what followed the "."
        Overlong, // a line or the whole body is too long; the reply cannot be read
    };

    // A body read only to be passed over (a message fetched so that the server counts it as
    // downloaded): nothing of it is kept, its lines may be of any length, and the whole may be
    // up to `maxBytes`. Holds until clear().
    void passOver(qint64 maxBytes);

    // Takes the complete lines the framer holds, up to and including the terminating ".".
    Progress readFrom(ReplyFramer& framer);
    // The body's lines without their line ends, dot-unstuffed.
    const QByteArrayList& lines() const { return lines_; }
    // For the next reply.
    void clear();

private:
    Progress passOverFrom(ReplyFramer& framer);

    QByteArrayList lines_;
    qint64 bodyBytes_ = 0;
    qint64 maxBytes_ = MaxBodyBytes;
    bool keep_ = true;
    bool atLineStart_ = true;
    Progress progress_ = Progress::Pending;
};

} // namespace plsr
