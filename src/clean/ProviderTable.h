#pragma once
// The POP3 servers of the large mail providers, as their own help pages give them, so that a
// person who knows only their address ("alice@gmail.com") reaches the right server, and hears
// what the provider does differently (POP switched off by default, deletions it ignores, a login
// it allows only so often, passwords it no longer takes). Facts only: a row says nothing its
// provider's page does not.

#include "clean/ConnectionPolicy.h"

#include <QString>
#include <span>

namespace plsr {

enum class LoginForm {
    WholeAddress, // "alice@example.com"
    LocalPart,    // "alice"
};

// What the provider does with a DELE that its "+OK" accepted.
enum class DeletionHabit {
    Honours,         // removes the message at QUIT
    PerWebSetting,   // as a setting of the provider's web mail says
    UnlessDownloaded // ignores it for a message not downloaded (RETR), and then as the web setting says
};

struct ProviderRow {
    const char* name;    // "Gmail", as the boxes and --show-server name it
    const char* domains; // the mail domains, separated by spaces; "*.d" also covers names under d
    const char* host;    // the POP3 server; empty: the provider offers no POP3
    qint32 port;
    SecurityMode security;
    LoginForm login;
    bool oauth2;         // the provider signs in with OAuth2 (a built-in OAuth2Provider for host)
    bool appPassword;    // third-party programs sign in with an app password (or OAuth2), not the account
                         // password
    bool popSwitchedOff; // POP must first be switched on in the web settings
    DeletionHabit deletion;
    qint32 sessionCap;      // the most messages one session lists; 0: none known
    qint32 loginDelay;      // seconds between two logins the provider allows; 0: none known
    const char* webSetting; // the web setting that governs POP deletions, when one does
    const char* source;     // the help page the row comes from
};

std::span<const ProviderRow> providerRows();

// The row whose mail domains hold `domain` (lower-cased), if any.
const ProviderRow* providerForDomain(const QString& domain);
// The row whose POP3 server is `host`, for an account that names the server itself.
const ProviderRow* providerForServer(const QString& host);

} // namespace plsr
