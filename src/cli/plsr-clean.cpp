// plsr-clean: empties a POP3 mailbox from a terminal, a script or a timer, without a display.

#include "cli/AccountRuns.h"
#include "cli/CleanCommand.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ShowServer.h"
#include "platform/core/ProcessHardening.h"
#include "platform/core/ProgramInfo.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <csignal>
#include <unistd.h>

namespace {

// The file a clean run from here would read, as --help names it.
QString settingsFileShown() {
    const QString path = plsr::settings::settingsFilePath(QCoreApplication::applicationDirPath());
    return path.isEmpty() ? QStringLiteral("no file: the defaults apply") : path;
}

} // namespace

int main(int argc, char* argv[]) {
    plsr::makeProcessNonDumpable(); // before anything is typed: no core file holds the password
    // A reader that went away (plsr-clean | head) must not kill the clean half-way.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    plsr::cli::Console console(STDOUT_FILENO, STDERR_FILENO);
    const plsr::cli::ParsedCommandLine parsed = plsr::cli::parseCommandLine(QCoreApplication::arguments());
    switch (parsed.request) {
    case plsr::cli::ParsedCommandLine::Request::Help:
        console.result(plsr::cli::helpText().trimmed());
        console.result(QStringLiteral("Here that is %1.").arg(settingsFileShown()));
        return plsr::cli::ExitDone;
    case plsr::cli::ParsedCommandLine::Request::Version:
        console.result(
            QStringLiteral("plsr-clean (%1) %2").arg(plsr::info::ProductName, plsr::info::Version));
        return plsr::cli::ExitDone;
    case plsr::cli::ParsedCommandLine::Request::Error:
        console.message(QStringLiteral("plsr-clean: ") + parsed.error);
        console.message(QStringLiteral("Try 'plsr-clean --help' for more information."));
        return plsr::cli::ExitUsage;
    case plsr::cli::ParsedCommandLine::Request::Clean:
        break;
    }
    if (parsed.options.showServer)
        return plsr::cli::showServer(parsed.options, console);
    if (!parsed.options.namedRun.isEmpty())
        return plsr::cli::runNamedAccount(parsed.options, console);
    if (parsed.options.namedAccounts())
        return plsr::cli::runAccounts(parsed.options, console);
    return plsr::cli::runClean(parsed.options, console);
}
