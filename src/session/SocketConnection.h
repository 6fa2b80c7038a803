#pragma once
// The socket component as the cleaning engine sees it. A CleanSession owns one beside its two
// sockets: the one the engine talks over, and one that may be made ready for the next session
// while the current one waits for its last reply.
//
// The next session's connection made early (openAhead()): a second socket connects to the same
// server, makes its TLS handshake where TLS comes first, and lets the greeting wait there, unread,
// with nothing sent. The next open() to that server takes it over, and onAdopted replays the
// events the engine would have had from a new connection. An early connection the server has
// closed meanwhile (or that failed) is not used: open() makes a new one, as it does without any.

#include "clean/CleanConnection.h"
#include "platform/net/ClientSocket.h"
#include "platform/net/TrustedAuthorities.h"

#include <functional>

namespace plsr {

class SocketConnection : public CleanConnection {
public:
    SocketConnection(TClientSocket& socket, TClientSocket& ahead) : socket_(&socket), ahead_(&ahead) {}

    // The socket the engine talks over now.
    TClientSocket& socket() const { return *socket_; }
    bool isCurrent(const QObject* socket) const { return socket == socket_; }

    void openAhead(const QString& tlsPeer, const QString& caFile) override;
    // The early connection is made: its handshake starts, if it has one.
    void aheadConnected();
    // Closes the early connection, if any, with nothing sent on it.
    void dropAhead();
    // Abandons both sockets at once.
    void abort();
    // An early connection was taken over by open(): the session replays its events.
    std::function<void()> onAdopted;

    void setHost(const QString& name) override { socket_->setHost(name); }
    void setAddress(const QString& dottedAddress) override { socket_->setAddress(dottedAddress); }
    void setPort(qint32 port) override { socket_->setPort(port); }
    void open() override;
    void deactivate() override { socket_->Close(); }

    bool connected() const override { return socket_->Socket()->Connected(); }
    QString remoteAddress() const override { return socket_->Socket()->RemoteAddress(); }
    QByteArray receiveText() override { return socket_->Socket()->ReceiveText(); }
    void limitInput(qint64 bytes) override { socket_->setReadBufferSize(bytes); }
    void sendText(const QByteArray& bytes) override { socket_->Socket()->SendText(bytes); }
    void closeConnection() override { socket_->Socket()->Close(); }

    void startTls(const QString& peerName, const QString& caFile) override {
        tlsStarted_ = true;
        socket_->StartTls(net::TlsSettings{peerName, caFile});
    }
    bool tlsStarted() const override { return tlsStarted_ || secured(); }
    void prepareTls(const QString& caFile) override { net::prepareTrust(caFile); }
    bool secured() const override { return socket_->Socket()->isSecured(); }

    void expectReply(int timeoutMs) override {
        socket_->setReplyTimeout(timeoutMs);
        socket_->expectReply();
    }
    void replyArrived() override { socket_->replyArrived(); }

private:
    bool aheadServes() const;

    TClientSocket* socket_;
    TClientSocket* ahead_;
    // A handshake was started on the socket since it was opened.
    bool tlsStarted_ = false;
    bool aheadTlsStarted_ = false;
    net::TlsSettings aheadTls_; // the early connection's handshake; none when peerName is empty
};

} // namespace plsr
