#pragma once
// Which way of logging in a clean takes: from the credential the front end gives and what the
// server listed before the login.

#include "clean/CapabilityList.h"
#include "clean/CleanRun.h"
#include "clean/LoginMethod.h"

#include <functional>
#include <memory>

namespace plsr {

// The list the server gave before the login, if any, is the run's tally; `list` reads one more
// where a method needs it. `credential` is read only when it is sent.
std::unique_ptr<LoginMethod> chooseLogin(CleanRun& run, CapabilityList& list,
                                         std::function<QString()> credential, LoginMethod::LoggedIn loggedIn);

// Whether the login may go out in one write with the commands before and after it (HELO, CAPA,
// STAT), as RFC 2449 allows a server that lists PIPELINING before the login. The list must also
// name USER: a server that takes no plain-text login here leaves it out, and must never hear a
// password that it would have refused to ask for. A list read before STLS still counts once TLS is
// up: what it could be made to say by anyone on the way sends the password only to the server
// that the handshake proved, which would have had it one round trip later.
bool loginMayPipeline(const CleanRequest& request, const ServerCapabilities& listed);

} // namespace plsr
