#include "clean/AppException.h"

#include "platform/core/SocketError.h"

namespace plsr {

QString socketFailureText(const QString& message) {
    // Looked for as plain substrings, in this order: the first one found wins.
    static const struct {
        const char* number;
        const char* text;
    } known[] = {
        {"10049", "Cannot assign requested address !!"},
        {"10061", "Connection refused !!"},
        {"10014", "Bad address !!"},
        {"10065", "No route to host !!"},
    };
    for (const auto& k : known)
        if (message.contains(QLatin1String(k.number)))
            return QString::fromLatin1(k.text);
    return QString();
}

QString secureFailureText(SecureFailure kind, const QString& reason) {
    if (kind == SecureFailure::Untrusted)
        return QStringLiteral("The server's certificate is not trusted !!\n") + reason;
    return QStringLiteral("Secure connection failed !!");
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
    run.finish();
    run.state.Step = AwaitGreeting;
    run.window.setCleanEnabled(true);
    run.window.clearStatus();
    const QString text = secure == SecureFailure::None ? socketFailureText(message) : secureFailureText(secure, reason);
    if (!text.isNull())
        run.window.showError(text);
}

} // namespace plsr
