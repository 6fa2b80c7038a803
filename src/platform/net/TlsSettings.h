#pragma once
// What securing a connection takes: the name the server's certificate must carry (also sent as
// SNI) and a PEM file of further trusted certificates. Verification is always on and asks for
// TLS 1.2 at least; there is no way to turn it off.

#include <QString>

namespace plsr::net {

struct TlsSettings {
    QString peerName; // the host name as typed; a numeric address is checked as an address
    QString caFile;   // added to the system's trusted certificates; empty for none
};

} // namespace plsr::net
