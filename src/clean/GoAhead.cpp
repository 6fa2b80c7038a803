#include "clean/GoAhead.h"

namespace plsr {

bool goAhead(CleanRun& run) {
    switch (run.request.confirmation) {
    case Confirmation::AlreadyConfirmed:
        return true;
    case Confirmation::NeverAsk:
        run.end(run.outcome(CleanEnd::NoGoAhead));
        return false;
    case Confirmation::AskWindow:
        break;
    }
    if (!run.window.confirmChecked())
        return true;
    if (!run.ask(box::ConfirmEmptying.toString().arg(run.state.POPUser))) {
        run.end(run.outcome(CleanEnd::Declined));
        return false;
    }
    // The server closed, failed or flooded while the question was open.
    return !run.endPending();
}

} // namespace plsr
