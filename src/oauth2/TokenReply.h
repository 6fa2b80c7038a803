#pragma once
// What a token endpoint's answer says: the tokens and how long the access token lasts, or the
// provider's error ("invalid_grant", "authorization_pending", ...) with its own words.

#include "oauth2/FormPost.h"

#include <QDateTime>
#include <QString>

namespace plsr {

struct TokenSet {
    QString accessToken;
    QString refreshToken; // empty when the answer brought none
    QDateTime expires;    // invalid when the answer did not say
};

struct TokenReply {
    TokenSet tokens;   // when error and failure are empty
    QString error;     // the provider's error code
    QString errorText; // its error_description, or the code when it sent none
    QString failure;   // no usable answer: the transport's reason
    bool ok() const { return error.isEmpty() && failure.isEmpty(); }
    // One line for a box or an error message; never a token.
    QString reason() const { return failure.isEmpty() ? errorText : failure; }
};

// The longest an access token is taken to last, whatever expires_in says.
inline constexpr qint64 kMaxTokenLifetimeS = 24 * 60 * 60;

// now: when the answer came, for expires_in.
TokenReply tokenReplyFrom(const FormReply& reply, const QDateTime& now);

} // namespace plsr
