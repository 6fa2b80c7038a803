/*
 * Forks a command with its standard output on a pipe, reads the pipe to its end, reaps the child,
 * then splits the launcher's trailing usage line off what was read. Reading comes before waiting:
 * a child with much output would otherwise block on a full pipe while the parent waited for it.
 */
#include "ChildRun.h"

#include <QElapsedTimer>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plsr::bench {

ChildResult runChild(const QString& launcher, const QStringList& program) {
    ChildResult result;
    std::vector<QByteArray> args{launcher.toLocal8Bit()};
    for (const QString& a : program)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers lead into args, which must stay unchanged until execvp() has them.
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
    // read() gives 0 only once all write ends are closed, which is why the parent closed its own
    // first.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.output.append(chunk, n);
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.lifeSeconds = double(life.nsecsElapsed()) / 1e9;
    // The launcher's last line: "usage <CPU seconds> <peak KiB>".
    const qsizetype at = result.output.lastIndexOf("usage ");
    // The last match counts, so the program may print "usage " itself. "usage 1.25 20480" gives
    // 1.25 s and 20 MiB.
    const QList<QByteArray> usage = at >= 0 ? result.output.mid(at).trimmed().split(' ') : QList<QByteArray>();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && usage.size() == 3;
    if (usage.size() == 3) {
        result.cpuSeconds = usage[1].toDouble();
        result.peakMiB = usage[2].toDouble() / 1024.0;
        result.output.truncate(at);
    }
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
