#pragma once
// The connection of the socket component (TClientSocket::Socket()): one TCP connection at a
// time over a non-blocking descriptor of its own, driven by socket notifiers on the event loop.
//
// What the program calls: Connected(), RemoteAddress(), ReceiveText(), SendText(), Close().
// The rest is the component's: it starts the connection and relays the signals as its events.
//
// A call of the program that fails at once (a send on a broken connection) closes the
// connection and throws ESocketError in the "Windows socket error" form. A failure found by a
// notification closes the connection and is emitted with failed(), in the "Asynchronous socket
// error" form; nothing is ever thrown into the event loop.

#include "platform/core/SocketError.h"
#include "platform/net/NativeSocket.h"
#include "platform/net/SendQueue.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

namespace plsr {

class TCustomWinSocket : public QObject {
    Q_OBJECT
public:
    explicit TCustomWinSocket(QObject* parent = nullptr);
    // Closes a live connection quietly: no signal is emitted from here on.
    ~TCustomWinSocket() override;

    // Whether the connection is made and not closed since.
    bool Connected() const { return state_ == State::Connected; }
    // The server's address in dotted decimal form (IPv6 text for an IPv6 server); empty when no
    // connection is made.
    QString RemoteAddress() const;
    // Every byte received and not taken yet, reading what the kernel holds; empty when none.
    QByteArray ReceiveText();
    // Sends the bytes in order; what the kernel cannot take now goes out when it can. On a
    // connection that is not open, sends nothing and reports nothing.
    void SendText(const QByteArray& bytes);
    // Closes at once: unsent and unread bytes are dropped, no signal follows.
    void Close();

    // For the component.

    // A descriptor exists: connecting or connected.
    bool isOpen() const { return state_ != State::Closed; }
    bool isConnecting() const { return state_ == State::Connecting; }
    // Starts a connection attempt (closing any connection first); connected() or failed()
    // follows from the event loop. Throws ESocketError when the attempt fails at once.
    void startConnect(const QHostAddress& address, quint16 port);
    // Closes, but hands what is still to be sent to a background close that delivers it.
    void closeDelivering();
    // The reply deadline: when it passes with the connection open, the connection is closed and
    // failed() carries "Asynchronous socket error 10060". Partial data does not disarm it.
    void expectReply();
    void replyArrived();
    void setReplyTimeout(int milliseconds) { replyTimeoutMs_ = milliseconds; }
    int replyTimeout() const { return replyTimeoutMs_; }

signals:
    void connected();
    // New bytes are waiting for ReceiveText().
    void readyRead();
    // The server closed the connection normally; it is closed here too.
    void closedByPeer();
    // A failure found by a notification or the reply deadline; the connection is closed.
    void failed(const plsr::ESocketError& error);

private:
    enum class State { Closed, Connecting, Connected };

    void onWritable();
    void onReadable();
    void finishConnect();
    // Reads what the kernel holds into input_; returns the number of bytes read.
    qint64 readFromKernel();
    // Reports an end of input found by a read: the peer's close or a receive error.
    void settleEndOfInput();
    void scheduleSettle();
    void flushSendQueue();
    void onReplyDeadline();
    // Forgets the descriptor: notifiers off, socket closed unless handed over.
    void release(bool closeSocket);
    void failAsync(int wsaCode);

    State state_ = State::Closed;
    net::native::Handle socket_ = net::native::kNoHandle;
    // Counts connections, so that work queued for one never touches the next.
    quint64 generation_ = 0;
    QHostAddress remote_;
    QByteArray input_;
    QByteArray scratch_;
    net::SendQueue output_;
    bool peerClosed_ = false;
    int receiveError_ = 0;
    QSocketNotifier readable_;
    QSocketNotifier writable_;
#ifdef _WIN32
    // Winsock reports a failed connect as an exception condition, not as writability.
    QSocketNotifier exception_;
#endif
    QTimer replyDeadline_;
    int replyTimeoutMs_ = 60000;
};

} // namespace plsr
