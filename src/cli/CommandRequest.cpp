#include "cli/CommandRequest.h"

namespace plsr::cli {

CleanRequest commandRequest(const CommandLine& options, const CleanState& settings, const QString& password,
                            bool interactive) {
    CleanRequest request;
    request.account = options.account;
    request.credential = [password] { return password; };
    request.port = options.port.value_or(settings.POPPort);
    request.security = options.security.value_or(settings.Security);
    request.protocol = options.protocol.value_or(settings.Protocol);
    request.folder = options.folder;
    request.caFile = options.caFile.value_or(settings.CAFile);
    request.pipelining = options.pipelining.value_or(settings.Pipelining);
    request.rounds = options.rounds.value_or(settings.Rounds);
    request.download = options.download || settings.Download;
    request.batchSize = options.batchSize.value_or(settings.BatchSize);
    request.plan = options.countOnly ? CleanPlan::CountOnly : CleanPlan::DeleteAll;
    if (options.selects()) {
        request.plan = CleanPlan::Select;
        request.headersNeeded = options.filter.needsHeaders();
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
