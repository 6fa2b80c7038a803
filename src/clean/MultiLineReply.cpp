/*
 * Takes a reply body from the framer in one of two ways: line by line into lines_, or piece by
 * piece with nothing kept. Progress and byte count carry over between calls, so a body may arrive
 * in many reads. Once Complete or Overlong the result stays until clear(), which must also come
 * before passOver(), as it resets the mode.
 */
#include "clean/MultiLineReply.h"

namespace plsr {

void MultiLineReply::passOver(qint64 maxBytes) {
    keep_ = false;
    maxBytes_ = maxBytes;
}

MultiLineReply::Progress MultiLineReply::passOverFrom(ReplyFramer& framer) {
    while (progress_ == Progress::Pending) {
        const QByteArrayView piece = framer.pieceAhead();
        if (piece.isEmpty())
            break;
        const bool lineEnds = piece.endsWith('\n');
        if (atLineStart_ && piece.startsWith('.')) {
            const QByteArrayView rest = piece.sliced(1);
            if (rest == "\r\n" || rest == "\n") {
                framer.skip(piece.size());
                return progress_ = Progress::Complete;
            }
            // "." or ".\r" may still become the terminating line.
            if (!lineEnds && (rest.isEmpty() || rest == "\r"))
                break;
        }
        bodyBytes_ += piece.size();
        if (bodyBytes_ > maxBytes_)
            return progress_ = Progress::Overlong;
        framer.skip(piece.size());
        atLineStart_ = lineEnds;
    }
    return progress_;
}

MultiLineReply::Progress MultiLineReply::readFrom(ReplyFramer& framer) {
    if (!keep_)
        return passOverFrom(framer);
    while (progress_ == Progress::Pending) {
        if (framer.overlong())
            return progress_ = Progress::Overlong;
        const std::optional<QByteArray> raw = framer.nextLine();
        if (!raw)
            break;
        bodyBytes_ += raw->size();
        if (bodyBytes_ > maxBytes_)
            return progress_ = Progress::Overlong;
        QByteArray line = withoutLineEnd(*raw).toByteArray();
        if (line == ".")
            return progress_ = Progress::Complete;
        // Comes after the test for the lone ".", so that a stuffed ".." is kept as the text "."
        // and does not end the body.
        if (line.startsWith('.'))
            line.remove(0, 1);
        lines_ << line;
    }
    return progress_;
}

void MultiLineReply::clear() {
    lines_.clear();
    bodyBytes_ = 0;
    progress_ = Progress::Pending;
    atLineStart_ = true;
    keep_ = true;
    maxBytes_ = MaxBodyBytes;
}

} // namespace plsr
