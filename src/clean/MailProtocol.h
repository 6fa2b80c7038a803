#pragma once
// Which protocol a clean speaks with its server.

#include <QString>
#include <optional>

namespace plsr {

enum class MailProtocol {
    Pop3,
    Imap,
};

// How the settings and plsr-clean write it: "auto", "pop3", "imap".
enum class ProtocolChoice {
    Auto, // POP3, unless the account's provider is known to need IMAP (ProtocolRule.h)
    Pop3,
    Imap,
};

std::optional<ProtocolChoice> parseProtocolChoice(const QString& text);
// The word that names it, as parseProtocolChoice reads it.
QString protocolWord(ProtocolChoice choice);

// "imap://" or "imaps://" in front of an account (letter case aside) names the protocol, and
// "imaps" TLS from the first byte; the rest is the account as it would be typed without it.
struct AccountScheme {
    std::optional<MailProtocol> protocol; // none: no scheme in front
    bool implicitTls = false;
    QString account;
};
AccountScheme splitAccountScheme(const QString& account);

// The IMAP port when the account names none: 993 for TLS from the first byte (Security=tls, or
// the POP3S port 995 set for POP3), otherwise 143. The Port setting is POP3's.
qint32 imapPortFor(qint32 pop3Port, bool tlsFirst);

} // namespace plsr
