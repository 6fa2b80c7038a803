/*
 * Runs the relay script as a python3 child and learns from its first line of output which port it
 * listens on, so that a client can be sent there instead of to the target.
 */
#include "support/LatencyProxy.h"

namespace plsr::test {

LatencyProxy::~LatencyProxy() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool LatencyProxy::standIn(quint16& port, int delayMs) {
    // With no delay no process starts and port keeps the target's own value; a failed start leaves
    // port unchanged too.
    if (delayMs <= 0)
        return true;
    if (!start(port, delayMs))
        return false;
    port = port_;
    return true;
}

bool LatencyProxy::start(quint16 targetPort, int delayMs) {
    // Python's own error text goes straight to the test's output, while standard output stays
    // reserved for the port.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), {QStringLiteral(PLSR_LATENCY_PROXY), QString::number(targetPort),
                                               QString::number(delayMs)});
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("python3 did not start: ") + process_.errorString();
        return false;
    }
    // Output can come in pieces, so this waits for a whole line; each wait has its own ten
    // seconds, and a script that exits early ends it as well.
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(10000)) {
            error_ = QStringLiteral("the latency proxy said no port");
            return false;
        }
    bool ok = false;
    port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt(&ok));
    if (!ok || port_ == 0) {
        error_ = QStringLiteral("the latency proxy said no port");
        return false;
    }
    return true;
}

} // namespace plsr::test
