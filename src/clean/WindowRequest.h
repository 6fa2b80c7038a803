#pragma once
// The request of the "Clean &MailBox" button: the account field as it is at the click, the
// password field read again where PASS is sent, the port and the read-only settings as the
// settings file gave them, every message deleted, and the question asked when the window's
// option says so at the moment STAT has counted.

#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"

namespace plsr {

// The request reads the window's password field later: the window outlives the clean.
CleanRequest windowRequest(const CleanState& state, const CleanWindow& window);

} // namespace plsr
