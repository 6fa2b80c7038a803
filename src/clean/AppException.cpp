#include "clean/AppException.h"

#include "platform/core/SocketError.h"

namespace plsr {

const BoxText* socketFailureBox(const QString& message) {
    // Looked for as plain substrings, in this order: the first one found wins.
    static const struct {
        const char* number;
        const BoxText* box;
    } known[] = {
        {"10049", &box::CannotAssignAddress},
        {"10061", &box::ConnectionRefused},
        {"10014", &box::BadAddress},
        {"10065", &box::NoRouteToHost},
    };
    for (const auto& k : known)
        if (message.contains(QLatin1String(k.number)))
            return k.box;
    return nullptr;
}

void AppException(CleanRun& run, std::exception_ptr failure) {
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const ESocketError& e) {
        message = e.message();
    } catch (...) {
        return;
    }
    // Once QUIT has gone out, a lost connection leaves the deletions in doubt, and the user
    // must hear that rather than the failure's own words.
    CleanOutcome o =
        run.outcome(run.running() && run.state.Step == AwaitQuitReply ? CleanEnd::DeletionNotConfirmed
                                                                      : CleanEnd::SocketFailure);
    o.socketError = message;
    o.connectionLost = true;
    run.endFromOutside(o);
}

} // namespace plsr
