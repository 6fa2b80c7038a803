#include "clean/WindowRequest.h"

#include "clean/StandingSettings.h"

namespace plsr {

CleanRequest windowRequest(const CleanState& state, const CleanWindow& window) {
    CleanRequest request;
    request.account = window.accountText();
    request.credential = [&window] { return window.passwordText(); };
    request.port = state.POPPort;
    applyStandingSettings(request, standingSettingsOf(state));
    request.plan = CleanPlan::DeleteAll;
    request.confirmation = Confirmation::AskWindow;
    return request;
}

} // namespace plsr
