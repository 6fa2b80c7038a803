#pragma once
// How a sign-in with the provider ended: with tokens, or not completed, with the reason in a
// line (the provider's own words when it sent some), never a token.

#include "oauth2/TokenReply.h"

#include <QString>

namespace plsr {

struct SignInResult {
    bool signedIn = false;
    TokenSet tokens; // signedIn only
    QString reason;  // not signedIn: empty when no one said why (the deadline, a cancel)
};

} // namespace plsr
