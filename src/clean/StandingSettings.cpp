#include "clean/StandingSettings.h"

namespace plsr {

StandingSettings standingSettingsOf(const CleanState& state) {
    return {state.Security, state.Protocol,  state.CAFile,   state.Pipelining,
            state.Rounds,   state.BatchSize, state.Download, state.DeletionLog};
}

void keepStandingSettings(CleanState& state, const StandingSettings& settings) {
    state.Security = settings.security;
    state.Protocol = settings.protocol;
    state.CAFile = settings.caFile;
    state.Pipelining = settings.pipelining;
    state.Rounds = settings.rounds;
    state.BatchSize = settings.batchSize;
    state.Download = settings.download;
    state.DeletionLog = settings.deletionLog;
}

void applyStandingSettings(CleanRequest& request, const StandingSettings& settings) {
    request.security = settings.security;
    request.protocol = settings.protocol;
    request.caFile = settings.caFile;
    request.pipelining = settings.pipelining;
    request.rounds = settings.rounds;
    request.download = settings.download;
    request.batchSize = settings.batchSize;
}

} // namespace plsr
