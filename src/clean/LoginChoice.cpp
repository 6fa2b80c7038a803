#include "clean/LoginChoice.h"

#include "clean/UserPassLogin.h"

namespace plsr {

std::unique_ptr<LoginMethod> chooseLogin(CleanRun& run, const std::optional<Capabilities>& listed,
                                         std::function<QString()> password, LoginMethod::LoggedIn loggedIn) {
    // A password goes by USER and PASS even where the list leaves USER out: servers that answer
    // no CAPA, or list only what they offer over TLS, still take it, and a refusal says so in
    // the box the user knows. A credential of another kind picks its SASL mechanism from
    // listed->saslMechanisms here.
    (void)listed;
    return std::make_unique<UserPassLogin>(run, std::move(password), std::move(loggedIn));
}

} // namespace plsr
