#pragma once
// The program-wide failure handler. Socket failures end the clean in progress and, for the four
// errors a user can act on, say so in a box; every other failure is dropped without a word.

#include "clean/BoxTexts.h"
#include "clean/CleanRun.h"
#include "platform/core/SocketError.h"

#include <QString>
#include <exception>

namespace plsr {

// The box for a socket failure's message, or none when it deserves none.
const BoxText* socketFailureBox(const QString& message);

void AppException(CleanRun& run, std::exception_ptr failure);

} // namespace plsr
