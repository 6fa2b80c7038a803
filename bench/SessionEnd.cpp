/*
 * Lists the pop3 processes under a master, then waits for them one after another against a single
 * shared deadline while Qt's event loop keeps running. The list is taken once, so a session that
 * starts later is not waited for.
 */
#include "SessionEnd.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plsr::bench {

namespace {

QByteArray readSmallFile(const QByteArray& path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The master's children from /proc/<pid>/task/<pid>/children: one read, not a walk of /proc.
QList<qint64> pop3Children(qint64 master) {
    const QByteArray base = "/proc/" + QByteArray::number(master);
    QList<qint64> pids;
    const QByteArray children = readSmallFile(base + "/task/" + QByteArray::number(master) + "/children");
    // An empty or unreadable list yields one empty field, which fails the number conversion and
    // adds nothing.
    for (const QByteArray& field : children.simplified().split(' ')) {
        bool ok = false;
        const qint64 pid = field.toLongLong(&ok);
        if (ok && readSmallFile("/proc/" + field + "/comm").trimmed() == "pop3")
            pids << pid;
    }
    return pids;
}

// A pidfd becomes readable when its process ends; the zero timeout makes this a look, not a wait.
bool exited(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

} // namespace

bool waitForPop3Sessions(qint64 masterPid, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wakeUp; // the deadline is looked at even when nothing else happens
    wakeUp.start(100);
    bool ended = true;
    for (const qint64 pid : pop3Children(masterPid)) {
        const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (fd < 0)
            continue; // gone already
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        // processEvents() sleeps until the notifier, the timer or other work wakes it.
        while (!exited(fd) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Once the deadline has passed, the remaining processes get a look without waiting.
        ended = ended && exited(fd);
        ::close(fd);
    }
    return ended;
}

} // namespace plsr::bench
