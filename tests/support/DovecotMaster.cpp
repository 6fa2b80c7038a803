#include "support/DovecotServer.h"

#include "support/ProcessTable.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <csignal>

// The master process of a private Dovecot: when it is ready, and how it is stopped.

namespace plsr::test {

namespace {
constexpr int kStartTimeoutMs = 20000;
} // namespace

qint64 DovecotServer::masterPid() const {
    QFile f(layout_.pidFile());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

bool DovecotServer::awaitGreeting() {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (master_->waitForFinished(20))
            return fail(QStringLiteral("dovecot exited with status %1 at start").arg(master_->exitCode()));
        // The master writes its pid only once it holds its port: until then a greeting on that
        // port could come from somebody else.
        if (masterPid() != master_->processId())
            continue;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (!probe.waitForConnected(1000))
            continue;
        while (!probe.canReadLine() &&
               probe.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
        }
        const QByteArray greeting = probe.readLine();
        if (greeting.isEmpty())
            return fail(QStringLiteral("dovecot took the connection but sent no greeting"));
        if (!greeting.startsWith("+OK"))
            return fail(
                QStringLiteral("dovecot greeted with \"%1\"").arg(QString::fromLatin1(greeting.trimmed())));
        probe.write("QUIT\r\n");
        probe.waitForBytesWritten(1000);
        probe.waitForDisconnected(1000);
        return true;
    }
    return fail(QStringLiteral("dovecot did not greet on %1:%2 within %3 s")
                    .arg(host())
                    .arg(port_)
                    .arg(kStartTimeoutMs / 1000));
}

void DovecotServer::stopMaster() {
    if (!master_)
        return;
    if (master_->state() != QProcess::NotRunning) {
        // By the pid Dovecot wrote, which is our child's; never by name, which could reach
        // another Dovecot on the machine.
        qint64 pid = masterPid();
        if (pid != master_->processId())
            pid = master_->processId();
        const QList<qint64> children = childProcesses(pid);
        ::kill(pid_t(pid), SIGTERM);
        if (!master_->waitForFinished(kStartTimeoutMs)) {
            ::kill(pid_t(pid), SIGKILL);
            master_->waitForFinished(kStartTimeoutMs);
        }
        // A login process goes on serving the connection it holds after the master has gone.
        for (qint64 child : children) {
            if (processRuns(child))
                ::kill(pid_t(child), SIGKILL);
        }
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (std::any_of(children.begin(), children.end(), processRuns) && !deadline.hasExpired())
            QThread::msleep(5);
    }
    master_.reset();
}

} // namespace plsr::test
