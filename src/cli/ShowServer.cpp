/*
 * Works out which mail server a clean of the account would use and prints it line by line as
 * results. The settings are loaded first, the command's options override them, and the account is
 * split and checked before a lookup settles the server. A local event loop runs while that answer
 * is pending. Usage errors return before the lookup starts.
 */
#include "cli/ShowServer.h"

#include "clean/AccountSplit.h"
#include "clean/ChooseServer.h"
#include "clean/CleanState.h"
#include "clean/ProtocolRule.h"
#include "cli/ExitStatus.h"
#include "platform/core/TextRules.h"
#include "session/ServerLookup.h"
#include "settings/CleanSettings.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

namespace plsr::cli {
namespace {

// The provider is read only for a Table choice and the domain only for an Srv one; Typed leaves
// the switch for the return below.
QString sourceWord(const ServerChoice& choice) {
    switch (choice.source) {
    case ServerSource::Table:
        return QStringLiteral("table (%1)").arg(QLatin1String(choice.provider->name));
    case ServerSource::Srv:
        return QStringLiteral("SRV (%1)").arg(choice.domain);
    case ServerSource::Typed:
        break;
    }
    return QStringLiteral("typed");
}

} // namespace

int showServer(const CommandLine& options, Console& console) {
    CleanState state;
    // Set before settingsFilePath() is called, which takes this folder.
    state.AppFolder = QCoreApplication::applicationDirPath() + u'/';
    const QString settingsFile =
        options.configFile.isEmpty() ? settings::settingsFilePath(state.AppFolder) : options.configFile;
    // Only a file named in the options must be readable; the default path goes to the loader
    // unchecked.
    if (!options.configFile.isEmpty() && !QFileInfo(options.configFile).isReadable()) {
        console.message(
            QStringLiteral("plsr-clean: Cannot read the settings file %1.").arg(options.configFile));
        return ExitUsage;
    }
    loadCleanSettings(settingsFile, state);

    CleanRequest request;
    request.account = trimmed(options.account);
    request.credential = [] { return QStringLiteral("-"); }; // none is needed to find the server
    // An option given wins over the loaded setting, so this has to follow loadCleanSettings().
    request.port = options.port.value_or(state.POPPort);
    request.security = options.security.value_or(state.Security);
    request.protocol = options.protocol.value_or(state.Protocol);
    const AccountTarget target = accountTarget(request.account, request.protocol, request.security);
    if (target.account.isEmpty() || target.parts.error) {
        // The split's own error goes first; the missing-account text serves when there is none.
        console.message(
            QStringLiteral("plsr-clean: ") +
            (target.parts.error ? target.parts.error : &box::AccountOrPasswordMissing)->toString());
        return ExitUsage;
    }

    std::optional<ServerChoice> choice;
    ServerLookup lookup;
    QEventLoop loop;
    lookup.settle(
        request, *net::HostResolver::programDefault(),
        [&](const QString& domain) {
            if (options.verbose)
                console.message(QStringLiteral("Looking up the POP3 server of ") + domain);
        },
        [&](const CleanRequest& settled) {
            choice = settled.server;
            loop.quit();
        });
    // The callback may already have run inside settle(). Its quit() does nothing to a loop not yet
    // started, so exec() would then wait with nothing left to end it.
    if (!choice)
        loop.exec();

    console.result(QStringLiteral("Protocol: ") + (choice->protocol == MailProtocol::Imap
                                                       ? QStringLiteral("IMAP")
                                                       : QStringLiteral("POP3")));
    // An empty host must come with a provider, whose name is read here. Source and notes are still
    // printed.
    if (choice->host.isEmpty())
        console.result(
            QStringLiteral("Host: none (%1 offers no POP3)").arg(QLatin1String(choice->provider->name)));
    else
        console.result(QStringLiteral("Host: ") + choice->host);
    if (!choice->host.isEmpty()) {
        console.result(QStringLiteral("Port: ") + intToStr(choice->port));
        console.result(QStringLiteral("Security: ") + securityLabel(choice->security, choice->port));
        console.result(QStringLiteral("Login: ") + choice->login);
        console.result(QStringLiteral("Sign-in: ") + signInLabel(*choice));
    }
    console.result(QStringLiteral("Source: ") + sourceWord(*choice));
    for (const QString& note : serverNotes(*choice))
        console.result(QStringLiteral("Note: ") + note);
    return ExitDone;
}

} // namespace plsr::cli
