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
    SecureFailure secure = SecureFailure::None;
    QString reason;
    try {
        std::rethrow_exception(failure);
    } catch (const ESocketError& e) {
        message = e.message();
        secure = e.secureFailure();
        reason = e.reason();
    } catch (...) {
        return;
    }
    CleanOutcome o = run.outcome(CleanEnd::SocketFailure);
    o.socketError = message;
    o.connectionLost = true;
    const BoxText* shown = nullptr;
    if (secure == SecureFailure::Untrusted) {
        // The TLS library's reason goes on a second line; it may hold any number, so it never
        // picks one of the four boxes above.
        o.end = CleanEnd::CertificateUntrusted;
        shown = &box::CertificateUntrusted;
        o.boxText = shown->toString().arg(reason);
    } else if (secure != SecureFailure::None) {
        o.end = CleanEnd::SecureConnectionFailed;
        shown = &box::SecureConnectionFailed;
    } else if (run.running() && run.state.Step == AwaitQuitReply) {
        // Once QUIT has gone out, a lost connection leaves the deletions in doubt, and the user
        // must hear that rather than the failure's own words.
        o.end = CleanEnd::DeletionNotConfirmed;
    }
    run.endFromOutside(o, shown);
}

} // namespace plsr
