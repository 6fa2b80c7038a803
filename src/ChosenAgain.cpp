#include "ChosenAgain.h"

#include <algorithm>

namespace plsr {

CleanRequest chosenAgainRequest(CleanRequest request, const MessageList& chosen) {
    request.plan = CleanPlan::Select;
    request.headersNeeded = false;
    request.confirmation = Confirmation::AlreadyConfirmed;
    request.round = 1;
    request.chosenUidls.clear();
    for (const MessageSummary& row : chosen)
        request.chosenUidls << row.uidl;
    return request;
}

bool findableAgain(const MessageList& rows) {
    return !rows.empty() && std::none_of(rows.begin(), rows.end(),
                                         [](const MessageSummary& row) { return row.uidl.isEmpty(); });
}

} // namespace plsr
