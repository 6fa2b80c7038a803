#pragma once
// The connection of the socket component (TClientSocket::Socket()): one TCP connection at a
// time. The connection is made here, over a descriptor of our own, so that a failure to connect
// keeps its real cause (Qt's socket folds several causes into one error); once made, it is handed
// to a QSslSocket, which carries the bytes, plain or, after startTls(), encrypted.
//
// What the program calls: Connected(), RemoteAddress(), ReceiveText(), SendText(), Close().
// The rest is the component's: it starts the connection and relays the signals as its events.
//
// A failure found later closes the connection and is emitted with failed(): "Asynchronous socket
// error <n>", or a failure to secure the connection (ESocketError::secureFailure()). Nothing is
// ever thrown into the event loop.

#include "platform/core/SocketError.h"
#include "platform/net/NativeSocket.h"
#include "platform/net/TlsSettings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>

class QSslSocket;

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
    // Every byte received and not taken yet (decrypted, once secured); empty when none.
    QByteArray ReceiveText();
    // The most this holds unread (0: no limit, the default); past it, it reads no more from the
    // system and the peer waits. Also for connections made later.
    void setReadBufferSize(qint64 bytes);
    qint64 readBufferSize() const { return readBufferSize_; }
    // Sends the bytes in order; what the system cannot take now goes out when it can. On a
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
    // Starts the TLS handshake on the connection made; secured() or failed() follows. What is
    // sent meanwhile waits and goes out encrypted. Throws ESocketError, with the connection
    // closed, when this system has no TLS library.
    void startTls(const net::TlsSettings& settings);
    bool isSecured() const;
    // The reply deadline: when it passes with the connection open, the connection is closed and
    // failed() carries "Asynchronous socket error 10060" (or, during the handshake, a failure to
    // secure the connection). Partial data does not disarm it.
    void expectReply();
    void replyArrived();
    void setReplyTimeout(int milliseconds) { replyTimeoutMs_ = milliseconds; }
    int replyTimeout() const { return replyTimeoutMs_; }
    // The longest any reply is waited for, whatever setReplyTimeout() says; 0: no limit.
    void setReplyTimeoutLimit(int milliseconds) { replyTimeoutLimitMs_ = milliseconds; }

signals:
    void connected();
    // New bytes are waiting for ReceiveText(). Bytes that arrive while a handler of this signal
    // runs (a box it shows, a send it flushes) bring no signal of their own from Qt; once the
    // handler has returned, bytes still waiting bring it again.
    void readyRead();
    // The handshake is done and the server's certificate checked out.
    void secured();
    // The server closed the connection; it is closed here too.
    void closedByPeer();
    // A failure found later; the connection is closed.
    void failed(const plsr::ESocketError& error);

private:
    enum class State { Closed, Connecting, Connected };

    void finishConnect();
    void onSocketError();
    // A handshake's verification failed: where it failed only for want of an issuer among the
    // CAFile's authorities, the chain may still stand on the system's (TrustedAuthorities.h);
    // otherwise, or when it does not, the failure stands.
    void verifyFurther(const QList<QSslError>& errors);
    // Hands a link's readyRead on as readyRead(), keeping count of how deep it runs.
    void relayRead();
    // After the outermost readyRead() has returned: bytes that came meanwhile are signalled anew,
    // from the event loop.
    void recheckAfterRead();
    // Has the TLS socket decrypt the records it holds, so that bytesAvailable() counts them.
    void decryptWaiting();
    void onReplyDeadline();
    void fail(const ESocketError& error);
    // Forgets the connection: notifiers and deadline off; the descriptor or the QSslSocket is
    // closed, unless handed over.
    void release();

    State state_ = State::Closed;
    // The descriptor while the connection is being made; the QSslSocket owns it afterwards.
    net::native::Handle connecting_ = net::native::kNoHandle;
    QSslSocket* link_ = nullptr;
    // How deep the program's read handler runs inside a link's readyRead: a box it shows runs a
    // nested event loop, which would delete a link released meanwhile under its own emission.
    // Such a link is deleted once the emission has unwound.
    int readDepth_ = 0;
    bool takenDuringRead_ = false; // ReceiveText() was called during the outermost readyRead()
    bool recheckQueued_ = false;
    bool receiving_ = false; // ReceiveText() is having the TLS socket decrypt what waits
    qint64 readBufferSize_ = 0;
    QList<QPointer<QSslSocket>> retired_;
    // A second handle on the connection: Qt reads a reset as the end of the stream and closes
    // its own handle before saying so, and this one can still tell which of the two it was.
    net::native::Handle probe_ = net::native::kNoHandle;
    bool handshaking_ = false;
    QList<QSslError> verifyErrors_;
    QString caFileProblem_; // why the CAFile gave no certificate, when it did not
    // The handshake was given the CAFile's authorities alone (givenAuthorities_), for peerName_.
    bool systemAfterwards_ = false;
    QList<QSslCertificate> givenAuthorities_;
    QString peerName_;
    QHostAddress remote_;
    QSocketNotifier writable_;
#ifdef _WIN32
    // Winsock reports a failed connect as an exception condition, not as writability.
    QSocketNotifier exception_;
#endif
    QTimer replyDeadline_;
    int replyTimeoutMs_ = 60000;
    int replyTimeoutLimitMs_ = 0;
};

} // namespace plsr
