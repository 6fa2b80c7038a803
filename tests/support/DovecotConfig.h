#pragma once
// The whole configuration of a private Dovecot: POP3 only, on 127.0.0.1, everything it writes
// kept under its own folder. Nothing of /etc/dovecot is read.

#include "support/DovecotUsers.h"

#include <QByteArray>
#include <QString>

namespace plsr::test {

struct DovecotLayout {
    QString folder;
    QString configFile() const { return folder + QStringLiteral("/dovecot.conf"); }
    // A passwd-file for each user: Dovecot reads a file it has not seen at once, but looks at a
    // changed one only when it last did so in an earlier second, which a test easily is not.
    QString passwdDir() const { return folder + QStringLiteral("/users"); }
    QString passwdFile(const QString& user) const { return passwdDir() + QLatin1Char('/') + user; }
    QString logFile() const { return folder + QStringLiteral("/dovecot.log"); }
    // What the master prints before its log process runs, and any later complaint on stderr.
    QString outputFile() const { return folder + QStringLiteral("/dovecot.out"); }
    QString baseDir() const { return folder + QStringLiteral("/run"); }
    QString stateDir() const { return folder + QStringLiteral("/state"); }
    QString pidFile() const { return baseDir() + QStringLiteral("/master.pid"); }
    QString homes() const { return folder + QStringLiteral("/home"); }
    QString home(const QString& user) const { return homes() + QLatin1Char('/') + user; }
    QString maildir(const QString& user) const { return home(user) + QStringLiteral("/Maildir"); }
    QString oauth2File() const { return folder + QStringLiteral("/oauth2.conf.ext"); }
};

// TLS for a private Dovecot: a POP3S listener, and STLS on the plain one. The default certificate
// is shown to a client that names no host (or another one) in SNI; the named one to a client that
// names namedHost.
struct DovecotTls {
    quint16 port = 0; // the POP3S listener; 0: no TLS at all, and no STLS on the plain listener
    QString defaultCert, defaultKey;
    QString namedHost, namedCert, namedKey;
};

// Sign-in with OAuth2 tokens: an oauth2 passdb, asked before the passwd-file, that posts each
// token to an introspection endpoint (TestAuthorizationServer's) to learn whether it is good and
// whose it is. Passwords still log in through the passwd-file.
struct DovecotOAuth2 {
    QString introspectionUrl; // empty: no OAuth2 at all
    bool xoauth2 = true;      // false: OAUTHBEARER is the only token mechanism listed
};

QByteArray dovecotConfig(const DovecotLayout& layout, quint16 port, const DovecotUsers& users,
                         const DovecotTls& tls = {}, const DovecotOAuth2& oauth2 = {});
// IMAP beside POP3 on the same users and Maildirs: a plain listener (STARTTLS where the
// configuration has TLS) and, with tlsPort, an IMAPS one. Appended to dovecotConfig()'s text,
// whose protocols it extends.
QByteArray withDovecotImap(QByteArray config, quint16 port, quint16 tlsPort, bool root);
// The passdb's own settings file, layout.oauth2File().
QByteArray dovecotOAuth2Settings(const DovecotOAuth2& oauth2);

} // namespace plsr::test
