#pragma once
// Bytes accepted for sending that the kernel has not taken yet. The kernel may take part of a
// write; the rest waits here, in order, until the socket is writable again.

#include "platform/net/NativeSocket.h"

#include <QByteArray>

namespace plsr::net {

class SendQueue {
public:
    bool isEmpty() const { return offset_ == bytes_.size(); }
    qint64 size() const { return bytes_.size() - offset_; }
    void append(const QByteArray& bytes);
    void clear();
    // Everything still queued, leaving this queue empty.
    SendQueue take();

    // Hands the kernel as much as it takes now. 0 when all went out or the kernel is full (see
    // isEmpty()); otherwise the native error, with the queue left as it was.
    int writeTo(native::Handle socket);

private:
    QByteArray bytes_;
    qsizetype offset_ = 0;
};

} // namespace plsr::net
