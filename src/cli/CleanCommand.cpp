#include "cli/CleanCommand.h"

#include "clean/CleanState.h"
#include "cli/CommandRequest.h"
#include "cli/Interrupts.h"
#include "cli/PasswordSource.h"
#include "cli/Report.h"
#include "cli/Terminal.h"
#include "cli/TerminalWindow.h"
#include "session/CleanSession.h"
#include "settings/CleanSettings.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

namespace plsr::cli {
namespace {

// The settings file the window would read (or the one named); the options go over it in the
// request. Nothing is ever written.
bool loadSettings(const CommandLine& options, CleanState& state, Console& console) {
    // A file named on the command line that is not there is a mistake; the window's own file
    // may well be missing, and then the defaults apply, as in the window.
    if (!options.configFile.isEmpty() && !QFileInfo(options.configFile).isReadable()) {
        console.message(
            QStringLiteral("plsr-clean: Cannot read the settings file %1.").arg(options.configFile));
        return false;
    }
    state.AppFolder = QCoreApplication::applicationDirPath() + u'/';
    loadCleanSettings(options.configFile.isEmpty() ? settings::settingsFilePath(state.AppFolder)
                                                   : options.configFile,
                      state);
    return true;
}

void say(const CommandLine& options, Console& console, const Report& report) {
    const QString text = endingText(report);
    const bool success = endingIsSuccess(report);
    if (!text.isEmpty() && !(success && options.quiet)) {
        if (success && !options.json)
            console.result(text);
        else
            console.message(text);
    }
    if (options.json)
        console.result(QString::fromUtf8(reportJson(report)).trimmed());
}

} // namespace

int runClean(const CommandLine& options, Console& console) {
    Interrupts interrupts;
    QElapsedTimer clock;
    clock.start();
    CleanState state;
    if (!loadSettings(options, state, console))
        return ExitUsage;

    const PasswordResult password = passwordFor(options, [&] { return interrupts.pending(); });
    if (password.kind == PasswordResult::Kind::Interrupted || interrupts.pending()) {
        console.message(QStringLiteral("Interrupted: nothing was sent."));
        return ExitInterrupted;
    }
    if (password.kind == PasswordResult::Kind::Failed) {
        console.message(QStringLiteral("plsr-clean: ") + password.error);
        return ExitUsage;
    }

    console.setSecret(password.password);
    console.setColumns(stderrColumns());
    const CleanRequest request = commandRequest(options, state, password.password, stdinIsTerminal());
    TerminalWindow window(options, console, stderrIsTerminal());
    window.canAsk = stdinIsTerminal();
    CleanSession session(state, window);
    window.connectionSecured = [&] { return session.connection().secured(); };
    window.interruptPending = [&] { return interrupts.pending(); };

    QEventLoop loop;
    QObject::connect(&session, &CleanSession::ended, &loop, &QEventLoop::quit);
    QObject::connect(&interrupts, &Interrupts::interrupted, &session, [&] {
        if (window.outcome())
            return;
        if (window.asking()) {
            window.interruptQuestion(); // the answer is No, and the clean ends from there
            return;
        }
        session.abandon();
        // The engine ends only a clean under way; with none (nothing left but the close), the
        // command still has to end, and nothing was deleted.
        if (!window.outcome()) {
            CleanOutcome abandoned;
            abandoned.end = CleanEnd::Abandoned;
            window.cleanEnded(abandoned);
            loop.quit();
        }
    });

    session.start(request);
    if (!window.outcome())
        loop.exec();
    console.endBar();

    Report report;
    report.outcome = *window.outcome();
    report.ending = window.interruptedWhileAsking() ? Ending::Interrupted : Ending::Engine;
    report.countText = window.countText();
    report.account = options.account.trimmed();
    report.host = state.POPHost;
    report.port = state.CleanPort != 0 ? state.CleanPort : request.port;
    report.security = securityWord(request.security);
    report.secured = window.wasSecured();
    report.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    report.selection = window.selection();
    say(options, console, report);
    return exitStatusFor(report);
}

} // namespace plsr::cli
