#pragma once
// How much memory this process holds, for tests that show an input cannot grow it without end.

#include <QFile>
#include <QtGlobal>

namespace plsr::test {

// The resident set in bytes (Linux: /proc/self/status); -1 where the system does not say.
inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace plsr::test
