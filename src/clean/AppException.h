#pragma once
// The program-wide failure handler. Socket failures end the clean in progress and say so in a
// box: the four errors a user can act on in their own words, a time-out and a reset as such,
// and any other failure with the system's words for it. Every other failure is dropped without
// a word.

#include "clean/BoxTexts.h"
#include "clean/CleanRun.h"
#include "platform/core/SocketError.h"

#include <QString>
#include <exception>

namespace plsr {

struct SocketFailureBox {
    const BoxText* box = nullptr; // none for a failure that carries no number
    QString text;                 // the box's text with its values filled in
};

SocketFailureBox socketFailureBox(const ESocketError& failure);

void AppException(CleanRun& run, std::exception_ptr failure);

} // namespace plsr
