#pragma once
// What one run of plsr-clean asks of the engine: the account as given, the password it has
// read, the settings file's values with the options over them, --count as the plan, and the
// go-ahead: --yes gives it, a terminal is asked, and with neither the clean stops before the
// first DELE. A filter or --list makes it a clean of chosen messages, where the terminal window
// asks (or lists, or counts) once the list is read.

#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/StandingSettings.h"
#include "cli/CommandLine.h"

namespace plsr::cli {

// The settings with the options given over them.
StandingSettings withOptions(const CommandLine& options, StandingSettings settings);

// settings: as loaded from the settings file. interactive: standard input is a terminal.
CleanRequest commandRequest(const CommandLine& options, const CleanState& settings, const QString& password,
                            bool interactive);

} // namespace plsr::cli
