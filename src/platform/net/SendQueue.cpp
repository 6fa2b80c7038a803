#include "platform/net/SendQueue.h"

#include <utility>

namespace plsr::net {

namespace {
// Sent bytes are dropped from the front only now and then, so that a long queue sent in small
// pieces is not copied again after every piece.
constexpr qsizetype kCompactAbove = 64 * 1024;
} // namespace

void SendQueue::append(const QByteArray& bytes) {
    if (isEmpty())
        clear();
    bytes_.append(bytes);
}

void SendQueue::clear() {
    bytes_.clear();
    offset_ = 0;
}

SendQueue SendQueue::take() {
    SendQueue taken;
    taken.bytes_ = std::exchange(bytes_, QByteArray());
    taken.offset_ = std::exchange(offset_, 0);
    return taken;
}

int SendQueue::writeTo(native::Handle socket) {
    while (!isEmpty()) {
        const native::Result sent = native::send(socket, bytes_.constData() + offset_, size());
        if (sent.failed()) {
            if (native::interrupted(sent.error))
                continue;
            if (native::wouldBlock(sent.error))
                break;
            return sent.error;
        }
        offset_ += static_cast<qsizetype>(sent.value);
    }
    if (isEmpty()) {
        clear();
    } else if (offset_ > kCompactAbove && offset_ > bytes_.size() / 2) {
        bytes_.remove(0, offset_);
        offset_ = 0;
    }
    return 0;
}

} // namespace plsr::net
