#include "platform/core/SocketError.h"

namespace plsr {

ESocketError::ESocketError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

ESocketError ESocketError::fromCall(int wsaCode, const QString& systemText, const QString& api) {
    return ESocketError(
        QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(systemText).arg(wsaCode).arg(api));
}

ESocketError ESocketError::asynchronous(int wsaCode) {
    return ESocketError(QStringLiteral("Asynchronous socket error %1").arg(wsaCode));
}

ESocketError ESocketError::activeChange() {
    return ESocketError(QStringLiteral("Can't change value while socket is active"));
}

ESocketError ESocketError::notSecured(SecureFailure kind, const QString& reason) {
    ESocketError e(kind == SecureFailure::Untrusted ? QStringLiteral("Certificate not trusted: ") + reason
                                                    : QStringLiteral("TLS handshake failed: ") + reason);
    e.secure_ = kind;
    e.reason_ = reason;
    return e;
}

} // namespace plsr
