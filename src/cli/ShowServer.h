#pragma once
// plsr-clean --show-server: the server a clean of the account would use, and why, without
// connecting to it. The SRV records are asked for as a clean would ask them.

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace plsr::cli {

int showServer(const CommandLine& options, Console& console);

} // namespace plsr::cli
