#include "cli/CleanCommand.h"

#include "clean/AccountSplit.h"
#include "clean/CleanState.h"
#include "clean/DeletionLog.h"
#include "cli/CommandRequest.h"
#include "cli/CommandSignIn.h"
#include "cli/Interrupts.h"
#include "cli/PasswordSource.h"
#include "cli/Report.h"
#include "cli/Terminal.h"
#include "cli/TerminalWindow.h"
#include "platform/core/IniFile.h"
#include "session/CleanSession.h"
#include "settings/CleanSettings.h"
#include "settings/NamedAccounts.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

namespace plsr::cli {
namespace {

// The settings file the window would read, or the one named.
QString settingsFileFor(const CommandLine& options, const CleanState& state) {
    return options.configFile.isEmpty() ? settings::settingsFilePath(state.AppFolder) : options.configFile;
}

// The settings of that file; the options go over them in the request. Nothing is ever written.
bool loadSettings(const CommandLine& options, CleanState& state, Console& console) {
    // A file named on the command line that is not there is a mistake; the window's own file
    // may well be missing, and then the defaults apply, as in the window.
    if (!options.configFile.isEmpty() && !QFileInfo(options.configFile).isReadable()) {
        console.message(
            QStringLiteral("plsr-clean: Cannot read the settings file %1.").arg(options.configFile));
        return false;
    }
    state.AppFolder = QCoreApplication::applicationDirPath() + u'/';
    loadCleanSettings(settingsFileFor(options, state), state);
    // A named account's section has settings of its own over those of section "settings".
    if (!options.namedRun.isEmpty())
        keepStandingSettings(state, readStandingSettings(TIniFile(settingsFileFor(options, state)),
                                                         settings::AccountSectionPrefix + options.namedRun));
    return true;
}

// With --list, standard output holds the list alone: one line a message, or one JSON array
// (empty for an empty mailbox). Any other ending speaks on standard error, and --json gives its
// object in place of the array.
void sayAfterList(const CommandLine& options, Console& console, const Report& report) {
    if (report.selection && report.selection->choice == Choice::Listed)
        return;
    const QString text = endingText(report);
    const bool success = endingIsSuccess(report);
    if (!text.isEmpty() && !success)
        console.error(text, Console::placeOf(report.host, report.port));
    else if (!text.isEmpty() && !options.quiet)
        console.message(text);
    if (options.json)
        console.result(report.outcome.end == CleanEnd::AlreadyEmpty
                           ? QStringLiteral("[]")
                           : QString::fromUtf8(reportJson(report)).trimmed());
}

// A count is the answer asked for: --quiet leaves out the progress and the other good news only.
bool isTheAnswer(const CommandLine& options, const Report& report) {
    return options.countOnly && endingIsSuccess(report);
}

void say(const CommandLine& options, Console& console, const Report& report) {
    if (options.list)
        return sayAfterList(options, console, report);
    const QString text = endingText(report);
    const bool success = endingIsSuccess(report);
    if (!text.isEmpty() && !success)
        console.error(text, Console::placeOf(report.host, report.port));
    else if (!text.isEmpty() && (!options.quiet || isTheAnswer(options, report)) && !options.json)
        console.result(text);
    else if (!text.isEmpty() && !options.quiet)
        console.message(text);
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
    // Opened before the password is asked for, let alone a message deleted: a log that cannot be
    // written is a mistake to mend first. A list or a count deletes nothing, and keeps no log.
    std::optional<DeletionLog> log;
    const QString logPath = options.logFile.value_or(state.DeletionLog);
    if (!logPath.isEmpty() && !options.list && !options.countOnly) {
        log.emplace(logPath);
        if (!log->open()) {
            console.message(
                QStringLiteral("plsr-clean: Cannot open the deletion log %1: %2").arg(logPath, log->error()));
            return ExitUsage;
        }
    }

    std::unique_ptr<CommandSignIn> signIn;
    PasswordResult password{PasswordResult::Kind::Found, QString(), QString()};
    if (options.oauth2 || !options.tokenCommand.isEmpty()) {
        signIn = std::make_unique<CommandSignIn>(options, settingsFileFor(options, state), state.Protocol,
                                                 console);
        const SignInEnd end = signIn->run(interrupts);
        if (end.kind == SignInEnd::Kind::Interrupted || interrupts.pending()) {
            console.error(QStringLiteral("Interrupted: nothing was sent."));
            return ExitInterrupted;
        }
        if (end.kind == SignInEnd::Kind::Usage) {
            console.message(QStringLiteral("plsr-clean: ") + end.text);
            return ExitUsage;
        }
        if (end.kind != SignInEnd::Kind::Ready) {
            Report report;
            report.ending = end.kind == SignInEnd::Kind::NeedsClientId ? Ending::SignInNeedsClientId
                                                                       : Ending::SignInNotCompleted;
            report.outcome.boxText = end.text;
            report.account = options.account.trimmed();
            const Account typed = splitAccount(report.account);
            report.host = typed.host;
            report.port = typed.port != 0 ? typed.port : options.port.value_or(state.POPPort);
            report.security = securityWord(options.security.value_or(state.Security));
            report.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
            say(options, console, report);
            return exitStatusFor(report);
        }
    } else {
        password = passwordFor(options, [&] { return interrupts.pending(); });
        if (password.kind == PasswordResult::Kind::Interrupted || interrupts.pending()) {
            console.error(QStringLiteral("Interrupted: nothing was sent."));
            return ExitInterrupted;
        }
        if (password.kind == PasswordResult::Kind::Failed) {
            console.message(QStringLiteral("plsr-clean: ") + password.error);
            return ExitUsage;
        }
        console.setSecret(password.password);
    }

    console.setColumns(stderrColumns());
    CleanRequest request = commandRequest(options, state, password.password, stdinIsTerminal());
    // What the list showed of each removed message is for the deletion log only.
    request.keepShownFields = log.has_value();
    // Chosen as the rows come, the engine keeps only each message's identity.
    request.choiceAsRead = choosesAsRead(options, log.has_value());
    if (signIn)
        signIn->fillRequest(request);
    TerminalWindow window(options, console, stderrIsTerminal());
    window.canAsk = stdinIsTerminal();
    window.batchSize = request.batchSize;
    window.chooseAsRead = request.choiceAsRead;
    window.place = [&] {
        return Console::placeOf(state.POPHost, state.CleanPort != 0 ? state.CleanPort : request.port);
    };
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
    report.headerOptions = options.headerOptions();
    // The deletions stand whatever becomes of their record: a log that fails now is said, and the
    // exit status stays the clean's.
    if (log && !log->append(deletionLogLines(report.outcome, report.account, QDateTime::currentDateTime(),
                                             password.password)))
        console.message(QStringLiteral("plsr-clean: Cannot write the deletion log %1: %2")
                            .arg(log->path(), log->error()));
    say(options, console, report);
    return exitStatusFor(report);
}

} // namespace plsr::cli
