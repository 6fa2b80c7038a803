#pragma once
// Which POP3 server an account means. The part after the last "@" may be a server ("mailhost",
// "192.0.2.10") or the mail domain of an address ("gmail.com"), which runs no POP3 server of its
// own. In this order:
//  - an account that names its server (a login with an "@" of its own, "alice@gmail.com@pop.gmail.com",
//    a port, a numeric address, a name with no dot, "localhost") is taken as typed;
//  - a mail domain of the built-in table gets its provider's server;
//  - else the domain's SRV records (RFC 6186: "_pop3s._tcp", then "_pop3._tcp") name the server,
//    but only one within the domain: DNS answers are not signed here, and a record pointing
//    elsewhere could send the password to anyone. It is shown, and the person who trusts it
//    types it as the server;
//  - else the host as typed.
// The login is the whole address for a provider's or an SRV server (the local part where the
// provider wants that), the user part as typed otherwise.

#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"

#include <QList>
#include <QString>

namespace plsr {

struct ProviderRow;

enum class ServerSource { Table, Srv, Typed };

struct SrvRecord {
    QString target; // as the answer gives it; "." : no such service there
    qint32 port = 0;
    qint32 priority = 0;
    qint32 weight = 0;
};

// The answers to the two SRV names of a domain; an unanswered name has none.
struct ServiceAnswers {
    QList<SrvRecord> pop3s;
    QList<SrvRecord> pop3;
};

struct ServerChoice {
    MailProtocol protocol = MailProtocol::Pop3;
    QString host;           // the server to connect to, and the name its certificate must carry
    bool bracketed = false; // a numeric IPv6 address
    qint32 port = 110;
    SecurityMode security = SecurityMode::Auto;
    QString login;
    ServerSource source = ServerSource::Typed;
    // The provider of the domain, or of the server typed: its notes apply either way.
    const ProviderRow* provider = nullptr;
    QString domain; // the part after the last "@", lower-cased
    // An SRV answer that pointed outside the domain: shown, never used.
    QString unusedTarget;
    qint32 unusedPort = 0;
};

} // namespace plsr
