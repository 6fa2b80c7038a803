#pragma once
// Choosing the server of an account (ServerChoice.h says in what order), and what is said of it.

#include "clean/AccountSplit.h"
#include "clean/ProviderTable.h"
#include "clean/ServerChoice.h"

#include <QStringList>

namespace plsr {

// The SRV names asked for a domain, in order.
QStringList serviceNames(const QString& domain);
// Whether the account names its server rather than a mail domain (ServerChoice.h).
bool namesItsServer(const Account& account);
// Whether the account leaves its server to the domain's SRV records (ServerChoice.h).
bool needsServiceLookup(const Account& account);
// `account` was accepted by splitAccount(); typedPort and typedSecurity apply where the
// account names its server or nothing else does. `answers`: the SRV answers when they were asked.
ServerChoice chooseServer(const Account& account, qint32 typedPort, SecurityMode typedSecurity,
                          const ServiceAnswers* answers = nullptr);

// "pop.gmail.com:995, TLS, login alice@gmail.com, from the built-in table (Gmail)"
QString serverLine(const ServerChoice& choice);
// "TLS", "STLS", "plain text", or for auto what it comes to on that port.
QString securityLabel(SecurityMode mode, qint32 port);
// "password", "app password or OAuth2", ...
QString signInLabel(const ServerChoice& choice);
// The provider's notes, one sentence each, and the SRV answer not used.
QStringList serverNotes(const ServerChoice& choice);
// Said before the clean starts where the provider is known to keep deleted messages, given
// whether each message is downloaded first; empty elsewhere.
QString keepsMessagesNote(const ServerChoice& choice, bool download);
// The lines that follow "kept the messages" in its box: the download that empties such a
// mailbox (unless it was on), and the provider's web setting that must allow the deletion.
QStringList keptMessagesLines(const ServerChoice* choice, bool download, const QString& downloadSwitch);
// The line that follows "All message(s) have been deleted." where no check followed the clean
// and the provider is known to keep messages; empty elsewhere.
QString mayHaveKeptLine(const ServerChoice* choice, bool download);
// The line that follows "Invalid password" at a provider that takes an app password or an
// OAuth2 sign-in; empty elsewhere.
QString passwordRefusedLine(const ServerChoice* choice, const QString& providersHelp);
// What the status line says of the server before it is reached: the server line with what the
// provider keeps and an SRV answer not used; empty for a host as typed that nothing is known of.
QString serverAnnouncement(const ServerChoice& choice, bool download);

} // namespace plsr
