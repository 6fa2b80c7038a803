#include "ChosenAgain.h"

#include <algorithm>

namespace plsr {

CleanRequest chosenAgainRequest(CleanRequest request, const MessageList& chosen) {
    request.plan = CleanPlan::Select;
    request.headersNeeded = false;
    request.confirmation = Confirmation::AlreadyConfirmed;
    request.round = 1;
    request.chosen.clear();
    for (const MessageSummary& row : chosen)
        request.chosen << row.identity();
    return request;
}

bool findableAgain(const MessageList& rows) {
    // An id of its own and a size: what a later session compares (MessageIdentity::sameMessageAs).
    return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const MessageSummary& row) {
        return !row.uidl.isEmpty() && row.size >= 0;
    });
}

} // namespace plsr
