#pragma once
// The one place that turns the protocol a clean is asked for into the one it speaks. "auto" keeps
// POP3 for now; the provider table's rule (a provider whose POP3 cannot delete, or that offers no
// POP3 at all, is cleaned over IMAP) joins here, and only here.

#include "clean/MailProtocol.h"

#include <QString>

namespace plsr {

// `host` is the account's host as the clean connects to it, lower-cased.
MailProtocol protocolFor(ProtocolChoice choice, const QString& host);

} // namespace plsr
