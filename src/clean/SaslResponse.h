#pragma once
// The client's response of the two OAuth2 SASL mechanisms, base64 as it goes out on a line of its
// own after the server's "+": pure functions of the login, the token and (for OAUTHBEARER) where
// the connection went, so that every byte can be checked in a table.

#include <QByteArray>
#include <QString>

namespace plsr {

// XOAUTH2: "user=" login ^A "auth=Bearer " token ^A ^A.
QByteArray xoauth2Response(const QString& login, const QString& token);
// OAUTHBEARER (RFC 7628): the GS2 header naming the login, then host, port and the bearer token,
// each ended by ^A, and one more ^A.
QByteArray oauthBearerResponse(const QString& login, const QString& host, qint32 port, const QString& token);

// What answers the JSON challenge a server sends for a token it will refuse: the exchange must
// end before the server's "-ERR" comes, and neither mechanism has more to say.
inline constexpr char Xoauth2ChallengeAnswer[] = "";
inline constexpr char OAuthBearerChallengeAnswer[] = "AQ=="; // base64 of a lone ^A

} // namespace plsr
