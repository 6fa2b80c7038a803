#include "clean/LoginChoice.h"

#include "clean/SaslTokenLogin.h"
#include "clean/UserPassLogin.h"

namespace plsr {

std::unique_ptr<LoginMethod> chooseLogin(CleanRun& run, CapabilityList& list,
                                         std::function<QString()> credential,
                                         LoginMethod::LoggedIn loggedIn) {
    if (run.request.credentialKind == CredentialKind::AccessToken)
        return std::make_unique<SaslTokenLogin>(run, list, std::move(credential), std::move(loggedIn));
    // A password goes by USER and PASS even where the list leaves USER out: servers that answer
    // no CAPA, or list only what they offer over TLS, still take it, and a refusal says so in
    // the box the user knows.
    return std::make_unique<UserPassLogin>(run, std::move(credential), std::move(loggedIn));
}

bool loginMayPipeline(const CleanRequest& request, const ServerCapabilities& listed) {
    if (request.pipelining == PipeliningMode::Off || request.credentialKind != CredentialKind::Password)
        return false;
    return listed.beforeLogin && listed.beforeLogin->pipelining && listed.beforeLogin->user;
}

} // namespace plsr
