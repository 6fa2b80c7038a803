#pragma once
// The POP3 and IMAP servers of the large mail providers, as their own help pages give them, so
// that a person who knows only their address ("alice@gmail.com") reaches the right server, and
// hears what the provider does differently (POP switched off by default, deletions it ignores, a
// login it allows only so often, passwords it no longer takes). Facts only: a row says nothing its
// provider's pages do not.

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
    const char* imapHost;   // the IMAP server (TLS from the first byte); empty: none in this table
    qint32 imapPort;
    const char* imapSource; // the help page that gives the IMAP server
};

std::span<const ProviderRow> providerRows();
// In place of the built-in rows until called again with none: a test's own providers, whose
// servers run on this machine.
void useProviderRows(std::span<const ProviderRow> rows);

// Whether a clean under Protocol=auto speaks IMAP with this provider: where its POP3 cannot
// delete what a clean asks it to (it ignores the deletion of a message not downloaded, and a
// whole-mailbox clean downloads nothing), or where it offers no POP3 at all; and only where the
// table knows its IMAP server. Deletions a provider merely keeps recoverable for a while are not
// a reason: its IMAP expunge keeps them the same way.
bool autoSpeaksImap(const ProviderRow& row);

// The row whose mail domains hold `domain` (lower-cased), if any.
const ProviderRow* providerForDomain(const QString& domain);
// The row whose POP3 server is `host`, for an account that names the server itself.
const ProviderRow* providerForServer(const QString& host);
// The row whose IMAP server is `host`.
const ProviderRow* providerForImapServer(const QString& host);

} // namespace plsr
