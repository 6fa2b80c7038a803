#pragma once
// TClientSocket: the program's client socket component. Non-blocking and single-threaded: it
// only starts things, and the event loop brings their outcome as the events below.
//
// The order of a connection:
//   Open()        onLookup, at once, inside Open() (for a numeric Address too, where no lookup
//                 is made); then a name is resolved in the background (see HostResolver.h)
//                 onConnecting, when the address is known (inside Open() for a numeric Address)
//                 onConnect, from the event loop when the connection is made
//   then          onRead whenever bytes arrive (take them with Socket()->ReceiveText())
//                 onSecured when a handshake started with StartTls() has succeeded
//                 onDisconnect when the server closes the connection
//                 onError when a failure ends the connection
//
// Failures. A call that fails at once throws ESocketError in the form
// "Windows socket error: <text> (<n>), on API '<call>'": Open() with a numeric Address that is
// no address (10049) or that the kernel refuses at once.
// Everything found later closes the connection and arrives as onError, never as an exception:
// "Asynchronous socket error <n>" for what a notification or a deadline found (refused 10061,
// unreachable 10065, timed out 10060, ...), the "Windows socket error" form with API 'connect'
// for a connection that cannot even be attempted after the lookup (a name that cannot be
// resolved: 10049, as Windows Sockets refuses the address 0.0.0.0, marked with the name as
// ESocketError::unresolvedHost()), and a failure to secure the connection
// (ESocketError::secureFailure(): an untrusted certificate or a failed handshake). Every failure
// with a number carries the system's words for it (ESocketError::systemText()).
// Once the connection is made, Qt keeps no system error number: a reset is still told from the
// server's close where the system can say which it was (Linux: 10054), and reads as the close
// (onDisconnect) elsewhere; any other break of the connection is reported as 10054.
//
// Deadlines (60 s each unless set): the lookup and connect together, and a reply the program
// waits for between expectReply() and replyArrived(). Either one passing closes the connection
// with onError("Asynchronous socket error 10060"); the reply deadline passing during a handshake
// is a failed handshake.

#include "platform/core/SocketError.h"
#include "platform/net/CustomWinSocket.h"
#include "platform/net/HostResolver.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace plsr {

class TClientSocket : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 60000;

    explicit TClientSocket(QObject* parent = nullptr);
    // Closes a live connection at once; no event is emitted once destruction has begun.
    ~TClientSocket() override;

    // The server. A change while Active() throws ESocketError::activeChange() and changes
    // nothing; setting a value equal to the current one (Host and Address compared without
    // regard to the case of A to Z) is always allowed and changes nothing. Setting Host clears
    // Address and the other way round; when both would be usable, Host wins.
    const QString& Host() const { return host_; }
    void setHost(const QString& name);
    const QString& Address() const { return address_; }
    void setAddress(const QString& dottedAddress);
    // A numeric address is the dotted-decimal form, or an IPv6 address. Only the low 16 bits of
    // the port are used.
    int Port() const { return port_; }
    void setPort(int port);

    // Looking up, connecting or connected.
    bool Active() const;
    // Starts a connection (see the order above); does nothing while Active().
    void Open();
    // Deactivates: the connection closes at once for the program, but what SendText() accepted
    // still reaches the server in the background. A new Open() may follow at once.
    void Close();
    // Gives up at once: any attempt is dropped and the connection closes without delivering
    // what is still unsent. No event follows.
    void Abort();

    TCustomWinSocket* Socket() const { return socket_; }

    // Secures the connection made: TLS from here on, verified for settings.peerName.
    void StartTls(const net::TlsSettings& settings) { socket_->startTls(settings); }

    // The reply deadline, armed (or re-armed) and disarmed by the program.
    void expectReply() { socket_->expectReply(); }
    void replyArrived() { socket_->replyArrived(); }

    // The most the connection holds unread (see TCustomWinSocket::setReadBufferSize()).
    void setReadBufferSize(qint64 bytes) { socket_->setReadBufferSize(bytes); }

    void setConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }
    int connectTimeout() const { return connectTimeoutMs_; }
    void setReplyTimeout(int milliseconds) { socket_->setReplyTimeout(milliseconds); }
    int replyTimeout() const { return socket_->replyTimeout(); }
    // The longest any reply is waited for, whatever the program asks for each (0, the default:
    // no limit): for a front end, or a test, that wants a silent server given up on sooner.
    void setReplyTimeoutLimit(int milliseconds) { socket_->setReplyTimeoutLimit(milliseconds); }

    // The resolver of this component; nullptr (the default) uses HostResolver::programDefault().
    void setResolver(std::shared_ptr<net::HostResolver> resolver) { resolver_ = std::move(resolver); }
    std::shared_ptr<net::HostResolver> resolver() const {
        return resolver_ ? resolver_ : net::HostResolver::programDefault();
    }

signals:
    void onLookup();
    void onConnecting();
    void onConnect();
    void onRead();
    void onSecured();
    void onDisconnect();
    // Connect it directly: the failure is passed by reference and cannot be queued.
    void onError(const plsr::ESocketError& error);

private:
    void refuseChangeWhileActive() const;
    void resolved(quint64 attempt, const QList<QHostAddress>& addresses);
    // Emits onConnecting, then starts the connection to `address` (null: no usable address).
    void connectTo(const QHostAddress& address);
    void onConnectDeadline();
    void cancelAttempt();

    QString host_;
    QString address_;
    int port_ = 0;
    TCustomWinSocket* socket_;
    std::shared_ptr<net::HostResolver> resolver_;
    // From Open() until the connection attempt has a descriptor (or has failed).
    bool resolving_ = false;
    // Counts Open() calls, so that a late lookup answer for an abandoned attempt is dropped.
    quint64 attempt_ = 0;
    QTimer connectDeadline_;
    int connectTimeoutMs_ = kDefaultTimeoutMs;
};

} // namespace plsr
