#pragma once
// A stand-in for the socket component: the test plays the server by queueing bytes, and reads
// back what the client sent. It refuses Host, Address and Port changes while connected, as the
// real component does.

#include "clean/CleanConnection.h"
#include "platform/core/SocketError.h"

#include <QByteArrayList>
#include <algorithm>
#include <QStringList>

namespace plsr::test {

class FakeConnection : public CleanConnection {
public:
    QString host;
    QString address;
    qint32 port = 0;
    bool isConnected = false;
    QString peer = QStringLiteral("127.0.0.1");
    QByteArray incoming;
    QByteArrayList sent;
    QStringList log;      // "open", "close", "deactivate", "expect", "arrived", "tls <peer> <CA file>"
    QList<int> deadlines; // the time each expectReply() allowed, in order
    int opens = 0;
    bool tlsStarted = false; // startTls() was called; the test says when it is secured
    bool isSecured = false;

    void setHost(const QString& name) override {
        refuseWhileActive(name.compare(host, Qt::CaseInsensitive) != 0);
        host = name;
        address.clear();
    }
    void setAddress(const QString& dotted) override {
        refuseWhileActive(dotted.compare(address, Qt::CaseInsensitive) != 0);
        address = dotted;
        host.clear();
    }
    void setPort(qint32 p) override {
        refuseWhileActive(p != port);
        port = p;
    }
    void open() override {
        ++opens;
        log << QStringLiteral("open");
    }
    void deactivate() override {
        isConnected = false;
        log << QStringLiteral("deactivate");
    }
    bool connected() const override { return isConnected; }
    QString remoteAddress() const override { return peer; }
    // Like the real socket, it holds no more than the limit the engine set unread: the rest
    // waits at the server until the engine has taken what is here. A test may set
    // ignoreInputLimit to play a transport that holds everything.
    QByteArray receiveText() override {
        const qsizetype n = inputLimit > 0 && !ignoreInputLimit ? std::min<qsizetype>(inputLimit, incoming.size())
                                                                 : incoming.size();
        QByteArray taken = incoming.left(n);
        incoming.remove(0, n);
        return taken;
    }
    void limitInput(qint64 bytes) override { inputLimit = bytes; }
    qint64 inputLimit = 0;
    bool ignoreInputLimit = false;
    void sendText(const QByteArray& bytes) override {
        if (isConnected)
            sent << bytes;
    }
    void closeConnection() override {
        isConnected = false;
        log << QStringLiteral("close");
    }
    void startTls(const QString& peerName, const QString& caFile) override {
        log << QStringLiteral("tls ") + peerName + QStringLiteral(" ") + caFile;
        tlsStarted = true;
    }
    bool secured() const override { return isSecured; }
    void expectReply(int timeoutMs) override {
        log << QStringLiteral("expect");
        deadlines << timeoutMs;
    }
    void replyArrived() override { log << QStringLiteral("arrived"); }

    // Commands as text without their line ends, for readable comparisons.
    QStringList commands() const {
        QStringList out;
        for (const QByteArray& b : sent)
            out << QString::fromUtf8(b).remove(QStringLiteral("\r\n"));
        return out;
    }

private:
    void refuseWhileActive(bool differs) const {
        if (isConnected && differs)
            throw ESocketError::activeChange();
    }
};

} // namespace plsr::test
