#include "clean/MultiLineReply.h"

namespace plsr {
namespace {

QByteArray withoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

MultiLineReply::Progress MultiLineReply::readFrom(ReplyFramer& framer) {
    while (progress_ == Progress::Pending) {
        if (framer.overlong())
            return progress_ = Progress::Overlong;
        const std::optional<QByteArray> raw = framer.nextLine();
        if (!raw)
            break;
        bodyBytes_ += raw->size();
        if (bodyBytes_ > MaxBodyBytes)
            return progress_ = Progress::Overlong;
        QByteArray line = withoutLineEnd(*raw);
        if (line == ".")
            return progress_ = Progress::Complete;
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
}

} // namespace plsr
