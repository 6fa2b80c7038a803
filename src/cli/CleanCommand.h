#pragma once
// One run of plsr-clean: the settings, the password, the clean itself on the event loop, and
// what is said at the end. Returns the exit status.

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace plsr::cli {

int runClean(const CommandLine& options, Console& console);

} // namespace plsr::cli
