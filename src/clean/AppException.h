#pragma once
// The program-wide failure handler. Socket failures end the clean in progress and, for the four
// errors a user can act on, say so in a box; every other failure is dropped without a word.

#include "clean/CleanRun.h"
#include "platform/core/SocketError.h"

#include <QString>
#include <exception>

namespace plsr {

// The box text for a socket failure's message, or a null text when it deserves none.
QString socketFailureText(const QString& message);
// The box text for a failure to secure the connection: the certificate's with the TLS library's
// reason on a second line, or the handshake's.
QString secureFailureText(SecureFailure kind, const QString& reason);

void AppException(CleanRun& run, std::exception_ptr failure);

} // namespace plsr
