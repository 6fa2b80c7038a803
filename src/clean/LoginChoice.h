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

} // namespace plsr
