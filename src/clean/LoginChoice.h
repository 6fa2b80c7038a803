#pragma once
// Which way of logging in a clean takes: from the credential the front end gives and what the
// server listed before the login.

#include "clean/Capabilities.h"
#include "clean/CleanRun.h"
#include "clean/LoginMethod.h"

#include <functional>
#include <memory>
#include <optional>

namespace plsr {

// `listed` is empty when CAPA was not asked before the login or was refused. `password` is read
// only when it is sent.
std::unique_ptr<LoginMethod> chooseLogin(CleanRun& run, const std::optional<Capabilities>& listed,
                                         std::function<QString()> password, LoginMethod::LoggedIn loggedIn);

} // namespace plsr
