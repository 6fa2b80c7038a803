#include "clean/ReplyFramer.h"

namespace plsr {

void ReplyFramer::append(const QByteArray& bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<QByteArray> ReplyFramer::nextLine() {
    const qsizetype end = buffer_.indexOf('\n', start_);
    if (end < 0 || end - start_ + 1 > MaxLineBytes)
        return std::nullopt;
    QByteArray line = buffer_.mid(start_, end - start_ + 1);
    start_ = end + 1;
    // Keep the buffer from growing over a long clean: drop what has been handed out once it
    // outweighs what is left.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    return line;
}

bool ReplyFramer::overlong() const {
    const qsizetype end = buffer_.indexOf('\n', start_);
    const qsizetype lineBytes = end < 0 ? buffer_.size() - start_ : end - start_ + 1;
    return lineBytes > MaxLineBytes;
}

void ReplyFramer::clear() {
    buffer_.clear();
    start_ = 0;
}

} // namespace plsr
