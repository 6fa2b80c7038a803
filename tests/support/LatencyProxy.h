#pragma once
// bench/latency_proxy.py as a test's child: a relay on 127.0.0.1 that holds every chunk a given
// time in each direction, as a link with twice that round trip would.
//
//     LatencyProxy proxy;
//     QVERIFY2(proxy.start(server.tlsPort(), 10), qPrintable(proxy.errorString()));
//     ... connect to 127.0.0.1 at proxy.port() ...

#include <QProcess>
#include <QTest>
#include <QString>

namespace plsr::test {

class LatencyProxy {
public:
    LatencyProxy() = default;
    ~LatencyProxy(); // stops the relay
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    // Starts relaying to 127.0.0.1:targetPort with delayMs each way; false, with the reason in
    // errorString(), when the relay does not say its port.
    bool start(quint16 targetPort, int delayMs);
    // The port a client uses to reach targetPort with delayMs each way: the target itself for 0,
    // otherwise this relay, started to it. False, with the reason in errorString(), when it is not.
    bool standIn(quint16& port, int delayMs);
    quint16 port() const { return port_; }
    QString errorString() const { return error_; }

private:
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

// The delay column of the tables that run a clean directly and at a distance.
inline void addDelayRows() {
    QTest::addColumn<int>("delayMs"); // each way, through the latency proxy; 0: straight to the server
    QTest::newRow("direct") << 0;
    QTest::newRow("10 ms each way") << 10;
}

} // namespace plsr::test
