#include "platform/net/CustomWinSocket.h"

#include "platform/net/HandlerGuard.h"
#include "platform/net/LingeringClose.h"
#include "platform/net/SocketErrorCodes.h"

#include <QPointer>
#include <utility>

namespace plsr {

namespace native = net::native;

namespace {

// Large enough that a burst of replies is one read, small enough to sit in every connection.
constexpr qsizetype kReadChunk = 64 * 1024;

ESocketError failedCall(int nativeError, const char* api) {
    return ESocketError::fromCall(net::wsaCodeFromNative(nativeError), net::nativeErrorText(nativeError),
                                  QString::fromLatin1(api));
}

} // namespace

TCustomWinSocket::TCustomWinSocket(QObject* parent)
    : QObject(parent), readable_(QSocketNotifier::Read), writable_(QSocketNotifier::Write)
#ifdef _WIN32
      ,
      exception_(QSocketNotifier::Exception)
#endif
{
    connect(&readable_, &QSocketNotifier::activated, this,
            [this] { net::guarded("TCustomWinSocket read", [this] { onReadable(); }); });
    connect(&writable_, &QSocketNotifier::activated, this,
            [this] { net::guarded("TCustomWinSocket write", [this] { onWritable(); }); });
#ifdef _WIN32
    connect(&exception_, &QSocketNotifier::activated, this,
            [this] { net::guarded("TCustomWinSocket exception", [this] { onWritable(); }); });
#endif
    replyDeadline_.setSingleShot(true);
    connect(&replyDeadline_, &QTimer::timeout, this,
            [this] { net::guarded("TCustomWinSocket reply deadline", [this] { onReplyDeadline(); }); });
}

TCustomWinSocket::~TCustomWinSocket() {
    blockSignals(true);
    release(true);
}

QString TCustomWinSocket::RemoteAddress() const {
    return Connected() ? remote_.toString() : QString();
}

QByteArray TCustomWinSocket::ReceiveText() {
    // Bytes already here were read up to an empty kernel by the notification that announced
    // them; asking the kernel again would cost a call per reply for nothing.
    if (input_.isEmpty() && Connected() && !peerClosed_ && receiveError_ == 0) {
        readFromKernel();
        // The read may have met the end of input, which must still be reported, in its turn.
        if (peerClosed_ || receiveError_ != 0)
            scheduleSettle();
    }
    return std::exchange(input_, QByteArray());
}

void TCustomWinSocket::SendText(const QByteArray& bytes) {
    if (!Connected() || bytes.isEmpty())
        return;
    const bool waiting = !output_.isEmpty();
    output_.append(bytes);
    if (waiting) // the write notifier is on and keeps the order
        return;
    const int error = output_.writeTo(socket_);
    if (error != 0) {
        release(true);
        throw failedCall(error, "send");
    }
    writable_.setEnabled(!output_.isEmpty());
}

void TCustomWinSocket::Close() {
    release(true);
}

void TCustomWinSocket::startConnect(const QHostAddress& address, quint16 port) {
    release(true);
    // An IPv4 address in IPv6 clothing is connected to, and shown, as the IPv4 address it is.
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    const QHostAddress target = isIPv4 ? QHostAddress(ipv4) : address;

    const native::Result opened = native::openStream(target);
    if (opened.failed())
        throw failedCall(opened.error, "socket");
    socket_ = static_cast<native::Handle>(opened.value);
    remote_ = target;
    readable_.setSocket(socket_);
    writable_.setSocket(socket_);
#ifdef _WIN32
    exception_.setSocket(socket_);
#endif
    const native::Result started = native::startConnect(socket_, target, port);
    if (started.failed() && !native::connectInProgress(started.error)) {
        release(true);
        throw failedCall(started.error, "connect");
    }
    // Even a connection made at once is reported from the event loop, when the socket shows
    // writable, so that the connect event always comes after Open() has returned.
    state_ = State::Connecting;
    writable_.setEnabled(true);
#ifdef _WIN32
    exception_.setEnabled(true);
#endif
}

void TCustomWinSocket::closeDelivering() {
    if (!Connected()) {
        release(true);
        return;
    }
    const native::Handle socket = socket_;
    net::SendQueue unsent = output_.take();
    release(false);
    net::LingeringClose::start(socket, std::move(unsent));
}

void TCustomWinSocket::expectReply() {
    if (Connected())
        replyDeadline_.start(replyTimeoutMs_);
}

void TCustomWinSocket::replyArrived() {
    replyDeadline_.stop();
}

void TCustomWinSocket::onWritable() {
    if (state_ == State::Connecting)
        finishConnect();
    else if (state_ == State::Connected)
        flushSendQueue();
}

void TCustomWinSocket::finishConnect() {
    const int error = native::connectOutcome(socket_);
    if (error != 0) {
        failAsync(net::wsaCodeFromNative(error));
        return;
    }
    state_ = State::Connected;
    writable_.setEnabled(false);
#ifdef _WIN32
    exception_.setEnabled(false);
#endif
    readable_.setEnabled(true);
    emit connected();
}

void TCustomWinSocket::onReadable() {
    if (!Connected())
        return;
    const quint64 generation = generation_;
    const QPointer<TCustomWinSocket> alive(this);
    if (readFromKernel() > 0) {
        emit readyRead();
        // The handler may have closed, reopened or destroyed the connection.
        if (!alive || generation != generation_)
            return;
    }
    settleEndOfInput();
}

qint64 TCustomWinSocket::readFromKernel() {
    if (scratch_.isEmpty())
        scratch_.resize(kReadChunk);
    qint64 total = 0;
    while (!peerClosed_ && receiveError_ == 0) {
        const native::Result got = native::receive(socket_, scratch_.data(), scratch_.size());
        if (got.failed()) {
            if (native::interrupted(got.error))
                continue;
            if (!native::wouldBlock(got.error))
                receiveError_ = got.error;
            break;
        }
        if (got.value == 0) {
            peerClosed_ = true;
            break;
        }
        input_.append(scratch_.constData(), static_cast<qsizetype>(got.value));
        total += got.value;
        if (got.value < scratch_.size()) // the kernel had no more
            break;
    }
    return total;
}

void TCustomWinSocket::settleEndOfInput() {
    if (!Connected())
        return;
    if (receiveError_ != 0) {
        failAsync(net::wsaCodeFromNative(receiveError_));
    } else if (peerClosed_) {
        release(true);
        emit closedByPeer();
    }
}

void TCustomWinSocket::scheduleSettle() {
    QTimer::singleShot(0, this, [this, generation = generation_] {
        net::guarded("TCustomWinSocket end of input", [this, generation] {
            if (generation == generation_)
                settleEndOfInput();
        });
    });
}

void TCustomWinSocket::flushSendQueue() {
    const int error = output_.writeTo(socket_);
    if (error != 0) {
        failAsync(net::wsaCodeFromNative(error));
        return;
    }
    writable_.setEnabled(!output_.isEmpty());
}

void TCustomWinSocket::onReplyDeadline() {
    if (Connected())
        failAsync(wsa::TimedOut);
}

void TCustomWinSocket::failAsync(int wsaCode) {
    release(true);
    emit failed(ESocketError::asynchronous(wsaCode));
}

void TCustomWinSocket::release(bool closeSocket) {
    replyDeadline_.stop();
    readable_.setEnabled(false);
    writable_.setEnabled(false);
#ifdef _WIN32
    exception_.setEnabled(false);
#endif
    if (socket_ != native::kNoHandle && closeSocket)
        native::close(socket_);
    socket_ = native::kNoHandle;
    state_ = State::Closed;
    ++generation_;
    remote_.clear();
    input_.clear();
    output_.clear();
    peerClosed_ = false;
    receiveError_ = 0;
}

} // namespace plsr
