/*
 * Applies two process-wide settings on Linux and reports their combined result.
 */
#include "platform/core/ProcessHardening.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace plsr {

bool makeProcessNonDumpable() {
#ifdef Q_OS_LINUX
    const rlimit none{0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    // Tried even when the limit could not be set.
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && notDumpable;
#else
    return true;
#endif
}

} // namespace plsr
