#pragma once
// How much memory this process holds, for tests that show an input cannot grow it without end.

#include <QFile>
#include <QtGlobal>

namespace plsr::test {

// A figure of /proc/self/status in bytes (Linux); -1 where the system does not say.
inline qint64 statusBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The resident set in bytes now.
inline qint64 residentBytes() {
    return statusBytes("VmRSS");
}

// The most the resident set has been since the process began.
inline qint64 peakResidentBytes() {
    return statusBytes("VmHWM");
}

} // namespace plsr::test
