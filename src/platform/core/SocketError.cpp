/*
 * Builds socket failures through named factories: the finished text goes to the constructor, then
 * the fields that apply are filled in and the rest keep their defaults, such as code 0.
 * hostNotFound and explained work on a copy, so the failure they are called on stays unchanged.
 */
#include "platform/core/SocketError.h"

namespace plsr {

// The base class holds the text as UTF-8 for handlers that know only what().
ESocketError::ESocketError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

ESocketError ESocketError::fromCall(int wsaCode, const QString& systemText, const QString& api) {
    ESocketError e(
        QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(systemText).arg(wsaCode).arg(api));
    e.code_ = wsaCode;
    e.systemText_ = systemText;
    return e;
}

ESocketError ESocketError::asynchronous(int wsaCode, const QString& systemText) {
    ESocketError e(QStringLiteral("Asynchronous socket error %1").arg(wsaCode));
    e.code_ = wsaCode;
    e.systemText_ = systemText;
    return e;
}

ESocketError ESocketError::hostNotFound(const QString& host) const {
    ESocketError e(*this);
    e.unresolvedHost_ = host;
    return e;
}

ESocketError ESocketError::explained(const QString& systemText) const {
    ESocketError e(*this);
    // The first words win: a system text already present is kept.
    if (e.systemText_.isEmpty())
        e.systemText_ = systemText;
    return e;
}

ESocketError ESocketError::activeChange() {
    return ESocketError(QStringLiteral("Can't change value while socket is active"));
}

ESocketError ESocketError::notSecured(SecureFailure kind, const QString& reason) {
    // Any kind other than Untrusted gets the handshake wording, and is stored as given.
    ESocketError e(kind == SecureFailure::Untrusted ? QStringLiteral("Certificate not trusted: ") + reason
                                                    : QStringLiteral("TLS handshake failed: ") + reason);
    e.secure_ = kind;
    e.reason_ = reason;
    return e;
}

} // namespace plsr
