#pragma once
// Which certificate authorities a handshake trusts: the system's, as OpenSSL programs find them
// (SSL_CERT_FILE and SSL_CERT_DIR, where set, name the file and the directories in place of the
// system's own), and those of the CAFile setting. Without a CAFile or either variable, the TLS
// library looks up the one authority a server's chain needs; with them, every authority must be
// given to it, and parsing the system's few hundred takes tens of milliseconds (half as long as a
// whole clean of 10,000 messages on a near server). So with a CAFile the handshake is given the
// file's authorities alone, and the system's are parsed only when the server's chain has no issuer
// among them (verifiedBySystem()): the server is still trusted when the file's and the system's
// authorities together vouch for it, and one of the file's own authority, the usual case for
// whoever names a file, costs no parse. The TLS library is loaded, and the file read on a thread of
// its own, once the connection is under way (prepareTrust()); the handshake (trustFor()) waits only
// for what is left.

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

namespace plsr::net {

struct Trust {
    // What the handshake is given. Empty with systemOnDemand: the TLS library finds the system's
    // authorities itself.
    QList<QSslCertificate> authorities;
    bool systemOnDemand = false;
    // The authorities are the CAFile's alone: a chain none of them issued is then checked
    // against the system's as well (verifiedBySystem()).
    bool systemAfterwards = false;
    // Why the CAFile gave no certificate, when it gave none (CaFile.h).
    QString problem;
};

// The authorities for `caFile` (empty: none) and the environment as they are now.
Trust trustNow(const QString& caFile);
// From the event loop's next turn, once the connection is under way: loads the TLS library, then
// starts working trustNow(caFile) out in the background. The next trustFor(caFile) takes it.
void prepareTrust(const QString& caFile);
// What prepareTrust() worked out for the same file, waiting for it if need be; otherwise (or
// once taken) trustNow().
Trust trustFor(const QString& caFile);

// Whether a handshake's verification failed only for want of an issuer among the authorities it
// was given: the one failure the system's authorities can mend.
bool onlyIssuerUnknown(const QList<QSslError>& errors);
// The verification of a server's chain (leaf first, as the server sent it) for peerName against
// the system's authorities and `alsoTrusted`, as the handshake would have verified it had it been
// given them all; empty when it passes. Parses the system's authorities (as they are now).
QList<QSslError> verifiedBySystem(const QList<QSslCertificate>& chain, const QString& peerName,
                                  const QList<QSslCertificate>& alsoTrusted);
// How many times this run has gathered the system's authorities: for tests that make sure a
// handshake did without them.
int systemAuthoritiesGathered();

} // namespace plsr::net
