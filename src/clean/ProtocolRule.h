#pragma once
// The one place that turns the protocol a clean is asked for into the one it speaks, and the
// server it speaks it with. "imap://" or "imaps://" in front of the account wins, then an explicit
// pop3 or imap; "auto" keeps POP3 except at a provider whose POP3 cannot delete or that offers no
// POP3 (autoSpeaksImap in ProviderTable.h): for its mail domain, and for its IMAP server typed
// as the host.

#include "clean/AccountSplit.h"
#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"
#include "clean/ServerChoice.h"

#include <QString>

namespace plsr {

// `account` was accepted by splitAccount().
MailProtocol protocolFor(ProtocolChoice choice, const Account& account);

// An account as typed (trimmed, perhaps with a scheme in front), read for a clean.
struct AccountTarget {
    QString account; // without the scheme, trimmed
    Account parts;   // splitAccount(account); no error and nothing in it when account is empty
    MailProtocol protocol = MailProtocol::Pop3;
    // The Security setting, or TLS from the first byte where "imaps://" asks for it and the
    // setting leaves it open.
    SecurityMode security = SecurityMode::Auto;
};
AccountTarget accountTarget(const QString& typed, ProtocolChoice choice, SecurityMode security);

// The server a clean of `target` reaches before any SRV answer, over its protocol; `pop3Port` is
// the Port setting.
ServerChoice serverBeforeLookup(const AccountTarget& target, qint32 pop3Port);

// The IMAP server of an account: a mail domain of the table gets its provider's IMAP server;
// anything else is taken as typed, on the account's port or imapPortFor()'s. `security` as
// accountTarget() gives it.
ServerChoice chooseImapServer(const Account& account, qint32 pop3Port, SecurityMode security);

} // namespace plsr
