#pragma once
// Which certificate authorities a handshake trusts: the system's, as OpenSSL programs find them
// (SSL_CERT_FILE and SSL_CERT_DIR, where set, name the file and the directories in place of the
// system's own), and those of the CAFile setting. Without a CAFile or either variable, the TLS
// library looks up the one authority a server's chain needs; with them, every authority must be
// given to it, and parsing the system's few hundred takes tens of milliseconds. That work starts
// on a thread of its own when the clean starts (prepareTrust()), so that it overlaps the lookup,
// the connection and the greeting, and the handshake (trustFor()) waits only for what is left.

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace plsr::net {

struct Trust {
    // Empty with systemOnDemand: the TLS library finds the system's authorities itself.
    QList<QSslCertificate> authorities;
    bool systemOnDemand = false;
    // Why the CAFile gave no certificate, when it gave none (CaFile.h).
    QString problem;
};

// The authorities for `caFile` (empty: none) and the environment as they are now.
Trust trustNow(const QString& caFile);
// Starts working trustNow(caFile) out in the background; the next trustFor(caFile) takes it.
void prepareTrust(const QString& caFile);
// What prepareTrust() worked out for the same file, waiting for it if need be; otherwise (or
// once taken) trustNow().
Trust trustFor(const QString& caFile);

} // namespace plsr::net
