#pragma once
// The processes a Dovecot master has started, read from /proc: what a test waits for when it
// must know that every POP3 session has ended, and what must be gone after the master stops.

#include <QList>
#include <QStringList>

namespace plsr::test {

// The children of parent whose command name is one of names (all children when names is empty).
// Processes that have exited but were not yet waited for do not count.
QList<qint64> childProcesses(qint64 parent, const QStringList& names = {});

// Whether pid runs (a process that has exited but was not yet waited for does not).
bool processRuns(qint64 pid);

} // namespace plsr::test
