#include "clean/AppException.h"

#include "platform/core/SocketError.h"

#include <optional>

namespace plsr {

SocketFailureBox socketFailureBox(const ESocketError& failure) {
    const QString& message = failure.message();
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
    for (const auto& k : known) {
        if (!message.contains(QLatin1String(k.number)))
            continue;
        if (k.box == &box::CannotAssignAddress && !failure.unresolvedHost().isEmpty())
            return {&box::HostNotFound, box::HostNotFound.toString().arg(failure.unresolvedHost())};
        return {k.box, k.box->toString()};
    }
    switch (failure.code()) {
    case 0:
        return {}; // not a failure of the connection ("Can't change value while socket is active")
    case wsa::TimedOut:
        return {&box::NoAnswerInTime, box::NoAnswerInTime.toString()};
    case wsa::ConnectionReset:
        return {&box::ConnectionReset, box::ConnectionReset.toString()};
    default:
        // A number alone tells the user nothing; the system's words may.
        return {&box::ConnectionFailed, box::ConnectionFailed.toString().arg(
                                            failure.systemText().isEmpty() ? message : failure.systemText())};
    }
}

void AppException(CleanRun& run, std::exception_ptr failure) {
    std::optional<ESocketError> error;
    try {
        std::rethrow_exception(failure);
    } catch (const ESocketError& e) {
        error = e;
    } catch (...) {
        return;
    }
    CleanOutcome o = run.outcome(CleanEnd::SocketFailure);
    o.socketError = error->message();
    o.connectionLost = true;
    const BoxText* shown = nullptr;
    if (error->secureFailure() == SecureFailure::Untrusted) {
        // The TLS library's reason goes on a second line; it may hold any number, so it never
        // picks one of the socket failures' boxes.
        o.end = CleanEnd::CertificateUntrusted;
        shown = &box::CertificateUntrusted;
        o.boxText = shown->toString().arg(error->reason(), run.window.caFileSwitch());
    } else if (error->secureFailure() != SecureFailure::None) {
        o.end = CleanEnd::SecureConnectionFailed;
        shown = &box::SecureConnectionFailed;
    } else if (run.running() && run.state.Step == AwaitQuitReply) {
        // Once QUIT has gone out, a lost connection leaves the deletions in doubt, and the user
        // must hear that rather than the failure's own words.
        o.end = CleanEnd::DeletionNotConfirmed;
    } else {
        const SocketFailureBox chosen = socketFailureBox(*error);
        shown = chosen.box;
        o.boxText = chosen.text;
        // Nothing at all came, though the connection was made: the deadline is the same (some
        // servers greet late on purpose), the box names what such a port needs.
        if (shown == &box::NoAnswerInTime && run.running() && run.silentSinceConnect() &&
            run.request.security != SecurityMode::Tls) {
            shown = &box::NoGreetingInTime;
            o.boxText = shown->toString().arg(run.window.implicitTlsSwitch());
        }
    }
    run.endFromOutside(o, shown);
}

} // namespace plsr
