#pragma once
// The socket component as the cleaning engine sees it. A CleanSession owns one beside its socket.

#include "clean/CleanConnection.h"
#include "platform/net/ClientSocket.h"
#include "platform/net/TrustedAuthorities.h"

namespace plsr {

class SocketConnection : public CleanConnection {
public:
    explicit SocketConnection(TClientSocket& socket) : socket_(socket) {}

    void setHost(const QString& name) override { socket_.setHost(name); }
    void setAddress(const QString& dottedAddress) override { socket_.setAddress(dottedAddress); }
    void setPort(qint32 port) override { socket_.setPort(port); }
    void open() override { socket_.Open(); }
    void deactivate() override { socket_.Close(); }

    bool connected() const override { return socket_.Socket()->Connected(); }
    QString remoteAddress() const override { return socket_.Socket()->RemoteAddress(); }
    QByteArray receiveText() override { return socket_.Socket()->ReceiveText(); }
    void limitInput(qint64 bytes) override { socket_.setReadBufferSize(bytes); }
    void sendText(const QByteArray& bytes) override { socket_.Socket()->SendText(bytes); }
    void closeConnection() override { socket_.Socket()->Close(); }

    void startTls(const QString& peerName, const QString& caFile) override {
        socket_.StartTls(net::TlsSettings{peerName, caFile});
    }
    void prepareTls(const QString& caFile) override { net::prepareTrust(caFile); }
    bool secured() const override { return socket_.Socket()->isSecured(); }

    void expectReply(int timeoutMs) override {
        socket_.setReplyTimeout(timeoutMs);
        socket_.expectReply();
    }
    void replyArrived() override { socket_.replyArrived(); }

private:
    TClientSocket& socket_;
};

} // namespace plsr
