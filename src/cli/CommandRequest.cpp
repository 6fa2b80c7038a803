#include "cli/CommandRequest.h"

#include "cli/ListOutput.h"

namespace plsr::cli {

StandingSettings withOptions(const CommandLine& options, StandingSettings settings) {
    settings.security = options.security.value_or(settings.security);
    settings.protocol = options.protocol.value_or(settings.protocol);
    settings.caFile = options.caFile.value_or(settings.caFile);
    settings.pipelining = options.pipelining.value_or(settings.pipelining);
    settings.rounds = options.rounds.value_or(settings.rounds);
    settings.download = options.download || settings.download;
    settings.batchSize = options.batchSize.value_or(settings.batchSize);
    settings.deletionLog = options.logFile.value_or(settings.deletionLog);
    return settings;
}

CleanRequest commandRequest(const CommandLine& options, const CleanState& settings, const QString& password,
                            bool interactive) {
    CleanRequest request;
    request.account = options.account;
    request.credential = [password] { return password; };
    request.port = options.port.value_or(settings.POPPort);
    const StandingSettings standing = withOptions(options, standingSettingsOf(settings));
    applyStandingSettings(request, standing);
    request.folder = options.folder;
    request.plan = options.countOnly ? CleanPlan::CountOnly : CleanPlan::DeleteAll;
    if (options.selects()) {
        request.plan = CleanPlan::Select;
        request.headersNeeded = options.filter.needsHeaders();
        request.filter = options.filter;
        // The deletion log records each message's sender and subject; a list or a count keeps none.
        const bool logged = !options.list && !options.countOnly && !standing.deletionLog.isEmpty();
        request.readHeaders = request.headersNeeded || options.list || logged;
        // The lines of a list are printed as they come; JSON's array, and the newest kept out of
        // it, wait for the whole list.
        request.listOnly = listsAsRead(options);
        // The terminal window asks its own question once it has seen what the filter selects,
        // and a list or count asks none: the engine must not stop before the choice.
        request.confirmation = Confirmation::AlreadyConfirmed;
        return request;
    }
    if (options.yes)
        request.confirmation = Confirmation::AlreadyConfirmed;
    else
        request.confirmation = interactive ? Confirmation::AskWindow : Confirmation::NeverAsk;
    return request;
}

} // namespace plsr::cli
