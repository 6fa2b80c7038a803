#pragma once
// Waits for a Dovecot POP3 session to end without touching its Maildir: each session has its own
// "pop3" process under the master, which exits once QUIT's removals are done and answered.
// Watching it through a pidfd costs the server nothing while it removes files.

#include <QtGlobal>

namespace plsr::bench {

// Runs the event loop (so that a closing connection still delivers what it holds) until every
// "pop3" child of the Dovecot master has exited. False on timeout.
bool waitForPop3Sessions(qint64 masterPid, int timeoutMs);

} // namespace plsr::bench
