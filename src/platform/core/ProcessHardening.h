#pragma once
// Keeps the password out of core files: called first thing in main, before anything is typed.

namespace plsr {

// On Linux: no core file is written (RLIMIT_CORE 0) and the process is not dumpable, which also
// keeps other processes of the same user from attaching a debugger or reading its memory through
// /proc. Elsewhere it does nothing. Returns whether both took effect.
bool makeProcessNonDumpable();

} // namespace plsr
