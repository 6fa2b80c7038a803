#pragma once
// The one stand-in for the socket component, for the engine's tests, the benchmarks, the fuzzer
// and the screenshot tool: the caller plays the server with the server-side calls below, and
// reads back what the client sent. tests/session/tst_connection_contract.cpp runs the same
// scenarios over this and over the real socket, plain and TLS, so that the two keep one story:
//  - open() brings the lookup event at once, and for a numeric address the connecting event too;
//    for a name the connecting event comes with the connection, as the lookup runs meanwhile;
//  - Host, Address and Port refuse a different value from open() until the connection is gone;
//  - once closed, failed or closed by the server, it is not connected, has no remote address,
//    gives no bytes, sends nothing and arms no deadline;
//  - no read event while a read handler runs: bytes that came meanwhile bring one once the
//    handler has returned, if it took what it was given;
//  - it holds no more than the limit the engine set for a single receiveText(); the rest comes
//    with the next read event.

#include "clean/CleanConnection.h"
#include "platform/core/SocketError.h"

#include <QByteArrayList>
#include <QStringList>
#include <algorithm>
#include <functional>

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
    qint64 inputLimit = 0;
    // A transport that holds everything, whatever the limit.
    bool ignoreInputLimit = false;
    // Off, nothing is recorded but the count and the last command: a benchmark of the engine
    // must not measure the fake.
    bool keepRecord = true;
    qint64 commandsSent = 0;
    QByteArray lastSent;

    // The component's events, for whoever listens (see routeTo()).
    struct Events {
        std::function<void()> lookup, connecting, connect, read, secured, disconnect;
        std::function<void(const ESocketError&)> error;
    } events;

    // Every event to the handler of the same name (the engine, the window).
    template <typename Handlers> void routeTo(Handlers& h) {
        events.lookup = [&h] { h.wsSockLookup(); };
        events.connecting = [&h] { h.wsSockConnecting(); };
        events.connect = [&h] { h.wsSockConnect(); };
        events.read = [&h] { h.wsSockRead(); };
        events.disconnect = [&h] { h.wsSockDisconnect(); };
        events.error = [&h](const ESocketError& e) { h.wsSockError(e); };
        if constexpr (requires { h.wsSockSecured(); })
            events.secured = [&h] { h.wsSockSecured(); };
    }

    // The server's side.

    // The connection is made.
    void accept() {
        if (!attempting_)
            return;
        if (!connectingSent_)
            emitEvent(events.connecting);
        attempting_ = false;
        isConnected = true;
        emitEvent(events.connect);
    }
    void serverSays(const QByteArray& bytes) {
        if (!isConnected)
            return;
        incoming += bytes;
        if (readDepth_ == 0)
            signalRead();
    }
    void serverCloses() {
        if (!isConnected)
            return;
        forget();
        emitEvent(events.disconnect);
    }
    // A failure found later (refused, reset, timed out, a failed handshake): the connection is
    // closed first.
    void fails(const ESocketError& error) {
        forget();
        if (events.error)
            events.error(error);
    }
    void handshakeDone() {
        if (!isConnected || !tlsStarted)
            return;
        isSecured = true;
        emitEvent(events.secured);
    }

    // The component.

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
        if (attempting_ || isConnected)
            return;
        ++opens;
        record(QStringLiteral("open"));
        attempting_ = true;
        connectingSent_ = false;
        emitEvent(events.lookup);
        if (attempting_ && host.isEmpty()) {
            connectingSent_ = true;
            emitEvent(events.connecting);
        }
    }
    void deactivate() override {
        forget();
        record(QStringLiteral("deactivate"));
    }
    bool connected() const override { return isConnected; }
    QString remoteAddress() const override { return isConnected ? peer : QString(); }
    QByteArray receiveText() override {
        if (!isConnected)
            return QByteArray();
        takenDuringRead_ = true;
        const bool bounded = inputLimit > 0 && !ignoreInputLimit && inputLimit < incoming.size();
        if (!bounded)
            return std::exchange(incoming, QByteArray());
        QByteArray taken = incoming.left(inputLimit);
        incoming.remove(0, inputLimit);
        return taken;
    }
    void limitInput(qint64 bytes) override { inputLimit = bytes; }
    void sendText(const QByteArray& bytes) override {
        if (!isConnected)
            return;
        ++commandsSent;
        lastSent = bytes;
        if (keepRecord)
            sent << bytes;
    }
    void closeConnection() override {
        forget();
        record(QStringLiteral("close"));
    }
    void startTls(const QString& peerName, const QString& caFile) override {
        if (!isConnected || isSecured)
            return;
        record(QStringLiteral("tls ") + peerName + QStringLiteral(" ") + caFile);
        tlsStarted = true;
    }
    bool secured() const override { return isConnected && isSecured; }
    void expectReply(int timeoutMs) override {
        if (!isConnected || !keepRecord)
            return;
        log << QStringLiteral("expect");
        deadlines << timeoutMs;
    }
    void replyArrived() override { record(QStringLiteral("arrived")); }

    // Commands as text without their line ends, for readable comparisons.
    QStringList commands() const {
        QStringList out;
        for (const QByteArray& b : sent)
            out << QString::fromUtf8(b).remove(QStringLiteral("\r\n"));
        return out;
    }

private:
    void refuseWhileActive(bool differs) const {
        if ((isConnected || attempting_) && differs)
            throw ESocketError::activeChange();
    }
    void record(const QString& entry) {
        if (keepRecord)
            log << entry;
    }
    void emitEvent(const std::function<void()>& event) {
        if (event)
            event();
    }
    // Closed: what was unread is gone, and so is the handshake.
    void forget() {
        isConnected = false;
        attempting_ = false;
        isSecured = false;
        incoming.clear();
    }
    // Like Qt, no read event inside a read handler; once the outermost has returned, bytes it
    // left after taking some bring another.
    void signalRead() {
        do {
            takenDuringRead_ = false;
            ++readDepth_;
            emitEvent(events.read);
            --readDepth_;
        } while (isConnected && takenDuringRead_ && !incoming.isEmpty());
    }

    bool attempting_ = false;
    bool connectingSent_ = false;
    int readDepth_ = 0;
    bool takenDuringRead_ = false;
};

} // namespace plsr::test
