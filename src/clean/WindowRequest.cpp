#include "clean/WindowRequest.h"

namespace plsr {

CleanRequest windowRequest(const CleanState& state, const CleanWindow& window) {
    CleanRequest request;
    request.account = window.accountText();
    request.credential = [&window] { return window.passwordText(); };
    request.port = state.POPPort;
    request.security = state.Security;
    request.protocol = state.Protocol;
    request.caFile = state.CAFile;
    request.pipelining = state.Pipelining;
    request.rounds = state.Rounds;
    request.download = state.Download;
    request.batchSize = state.BatchSize;
    request.plan = CleanPlan::DeleteAll;
    request.confirmation = Confirmation::AskWindow;
    return request;
}

} // namespace plsr
