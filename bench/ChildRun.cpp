#include "ChildRun.h"

#include <QElapsedTimer>
#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plsr::bench {

namespace {

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

ChildResult runChild(const QStringList& program) {
    ChildResult result;
    std::vector<QByteArray> args;
    for (const QString& a : program)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0)
        return result;
    QElapsedTimer life;
    life.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return result;
    }
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.output.append(chunk, n);
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.lifeSeconds = double(life.nsecsElapsed()) / 1e9;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peakMiB = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    return result;
}

double reportedWall(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("wall ")) {
            bool ok = false;
            const double value = line.mid(5).trimmed().toDouble(&ok);
            if (ok)
                return value;
        }
    }
    return -1;
}

} // namespace plsr::bench
