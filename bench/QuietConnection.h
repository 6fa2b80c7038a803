#pragma once
// A connection for the engine alone that keeps no record: the bytes the "server" queued, how
// many commands went out and the last one. The tests' fake keeps every command and event, which
// would make a benchmark of the engine measure the fake.

#include "clean/CleanConnection.h"

#include <utility>

namespace plsr::bench {

class QuietConnection : public CleanConnection {
public:
    QByteArray incoming;
    QByteArray lastSent;
    qint64 commandsSent = 0;
    bool isConnected = false;

    void setHost(const QString&) override {}
    void setAddress(const QString&) override {}
    void setPort(qint32) override {}
    void open() override {}
    void deactivate() override { isConnected = false; }
    bool connected() const override { return isConnected; }
    QString remoteAddress() const override { return QStringLiteral("127.0.0.1"); }
    QByteArray receiveText() override { return std::exchange(incoming, QByteArray()); }
    void limitInput(qint64) override {}
    void sendText(const QByteArray& bytes) override {
        if (!isConnected)
            return;
        lastSent = bytes;
        ++commandsSent;
    }
    void closeConnection() override { isConnected = false; }
    void startTls(const QString&, const QString&) override {}
    bool secured() const override { return false; }
    void expectReply(int) override {}
    void replyArrived() override {}
};

} // namespace plsr::bench
