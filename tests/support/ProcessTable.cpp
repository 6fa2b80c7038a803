/*
 * Reads processes out of /proc. childProcesses() and processRuns() both go through readStat() for
 * one process's name, state and parent, and through exited() to leave out the dead.
 */
#include "support/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace plsr::test {

namespace {

struct Stat {
    QString name;
    char state = 0;
    qint64 parent = 0;
};

// /proc/<pid>/stat is "pid (name) state ppid ...", and the name may itself hold ") ".
std::optional<Stat> readStat(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name runs from the first '(' to the last ')': "12 (a) b) S 1 ..." gives the name "a) b",
    // state 'S' and parent 1.
    const QByteArray line = f.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty())
        return std::nullopt;
    return Stat{QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)), rest[0][0],
                rest[1].toLongLong()};
}

// Z is a zombie, ended but not yet waited for; X is dead.
bool exited(const Stat& s) {
    return s.state == 'Z' || s.state == 'X';
}

} // namespace

QList<qint64> childProcesses(qint64 parent, const QStringList& names) {
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process may end between the listing and this read; it then has no stat and is passed
        // over.
        const std::optional<Stat> s = readStat(pid);
        if (s && s->parent == parent && !exited(*s) && (names.isEmpty() || names.contains(s->name)))
            children << pid;
    }
    return children;
}

bool processRuns(qint64 pid) {
    const std::optional<Stat> s = readStat(pid);
    return s && !exited(*s);
}

} // namespace plsr::test
