#pragma once
// One client run as a child process, measured by the kernel: its whole life, and, through
// bench_launch (see there why), the CPU time it used (user and system) and its peak resident
// memory from wait4(). Its standard output is kept for the times it reports itself; its standard
// error goes to ours.

#include <QByteArray>
#include <QStringList>

namespace plsr::bench {

struct ChildResult {
    bool ok = false;       // started and exited with status 0
    double lifeSeconds = 0; // from fork to its exit
    double cpuSeconds = 0;
    double peakMiB = 0;
    QByteArray output;
};

// launcher: the path of bench_launch.
ChildResult runChild(const QString& launcher, const QStringList& program);

// "wall <seconds>" as the clients print it; a negative value when there is none.
double reportedWall(const QByteArray& output);

} // namespace plsr::bench
