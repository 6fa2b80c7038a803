#pragma once
// Who hands out tokens for a mail host: where to send the browser, where to fetch and refresh
// tokens, and what to ask for, which depends on the protocol the token is for (Microsoft grants
// POP3 and IMAP separately: POP.AccessAsUser.All, IMAP.AccessAsUser.All; Google's
// https://mail.google.com/ covers both). Google and Microsoft are built in, without a client id unless a
// distributor built one in (CMake's PLSR_GOOGLE_CLIENT_ID, PLSR_GOOGLE_CLIENT_SECRET,
// PLSR_MICROSOFT_CLIENT_ID); the project ships none, and a user registers their own. A section
// "[OAuth2 <host>]" of plsr.ini adds a host or overrides any of the built-in values:
//   AuthorizeUrl, TokenUrl, DeviceUrl (optional), ClientId, ClientSecret (optional), Scope,
//   TokenCommand (optional: a command that prints an access token; the addresses are then unused)
// Its Scope, when set, is asked for over either protocol. imap.gmail.com reads the section of
// pop.gmail.com first, then its own over it. The sections are only read, never written.

#include "clean/MailProtocol.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace plsr {

class TIniFile;

struct OAuth2Provider {
    QString host; // lower-cased, as the account gives it
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QUrl deviceUrl; // empty: no device-code sign-in
    QString clientId;
    QString clientSecret;
    QString scope;
    QString tokenCommand;
    MailProtocol protocol = MailProtocol::Pop3; // what the token is for
};

// The built-in entry for host (matched without regard to case) over `protocol`; nothing for
// other hosts, or for a host that does not serve that protocol.
std::optional<OAuth2Provider> builtInProvider(const QString& host,
                                              MailProtocol protocol = MailProtocol::Pop3);

// The built-in entry with the section "OAuth2 <host>" of ini over it, key by key; a host without
// a built-in entry has a provider when its section sets any of the keys.
std::optional<OAuth2Provider> providerFor(const QString& host, MailProtocol protocol, const TIniFile& ini);
inline std::optional<OAuth2Provider> providerFor(const QString& host, const TIniFile& ini) {
    return providerFor(host, MailProtocol::Pop3, ini);
}

// Why an address must not be used for tokens, in a sentence; empty when it may: https, or plain
// http to the loopback interface (where nothing travels over a network).
QString endpointProblem(const QUrl& address);
// The first such problem of the provider's addresses (the device address only when set).
QString providerProblem(const OAuth2Provider& provider);

} // namespace plsr
