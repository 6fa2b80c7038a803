/*
 * Builds Dovecot's configuration as text, from templates whose @NAME@ marks are replaced by paths,
 * ports and user names; it writes no file and starts nothing. dovecotConfig() makes the POP3
 * server's text, with TLS, token logins and the settings for running without root added as its
 * arguments ask. withDovecotImap() takes that finished text and adds IMAP to it.
 * dovecotOAuth2Settings() gives the settings that the token passdb reads from a file of its own.
 * Repeated service blocks rely on Dovecot merging them.
 */
#include "support/DovecotConfig.h"

#include <QFile>

namespace plsr::test {

namespace {

// The @NAME@ marks are filled in by dovecotConfig().
constexpr char kCommon[] = R"(# A private Dovecot for the tests, written by DovecotServer.
protocols = pop3
listen = 127.0.0.1
base_dir = @RUN@
state_dir = @STATE@
log_path = @LOG@
disable_plaintext_auth = no
auth_mechanisms = plain login@TOKENMECHANISMS@

# A wrong password is answered within Dovecot's half-second check instead of after 2 s, and no
# longer holds back every later login from 127.0.0.1 by 4, 8, then 15 s.
auth_failure_delay = 0
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}

first_valid_uid = @MAILUID@
mail_location = maildir:~/Maildir
mail_fsync = never
@OAUTH2PASSDB@passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @USERS@/%u
}
userdb {
  driver = passwd-file
  args = username_format=%u @USERS@/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = @PORT@
  }
}
)";

// Without root nothing can change user or chroot, so every process is told to stay as it is.
constexpr char kUnprivileged[] = R"(
default_internal_user = @USER@
default_internal_group = @GROUP@
default_login_user = @USER@
service anvil {
  chroot =
}
service ipc {
  chroot =
}
service old-stats {
  chroot =
}
service pop3-login {
  chroot =
}
)";

constexpr char kPlainOnly[] = R"(
ssl = no
)";

// The "<" makes Dovecot take the value from the file named after it. The local_name block applies
// to clients that ask for that host during the TLS handshake; others get the default certificate.
constexpr char kTls[] = R"(
ssl = yes
ssl_cert = <@DEFAULTCERT@
ssl_key = <@DEFAULTKEY@
local_name @NAMEDHOST@ {
  ssl_cert = <@NAMEDCERT@
  ssl_key = <@NAMEDKEY@
}
service pop3-login {
  inet_listener pop3s {
    address = 127.0.0.1
    port = @TLSPORT@
    ssl = yes
  }
}
)";

// Only the token mechanisms reach it; the user it names is then looked up in the passwd-file
// userdb like any other.
constexpr char kOAuth2Passdb[] = R"(passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = @OAUTH2FILE@
}
)";

// The test authorization server answers introspection with "active" and the user in "username".
constexpr char kOAuth2Settings[] = R"(introspection_mode = post
introspection_url = @URL@
username_attribute = username
active_attribute = active
active_value = true
)";

// The @IMAPS@ mark shares its line with the closing brace: replaced by nothing it leaves the brace
// alone, and replaced by kImaps, which ends in a line break, it puts the brace on the next line.
constexpr char kImap[] = R"(
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = @IMAPPORT@
  }
@IMAPS@}
)";

constexpr char kImaps[] = R"(  inet_listener imaps {
    address = 127.0.0.1
    port = @IMAPSPORT@
    ssl = yes
  }
)";

// The IMAP counterpart of the pop3-login block in kUnprivileged.
constexpr char kImapUnprivileged[] = R"(
service imap-login {
  chroot =
}
)";

} // namespace

// The protocols line must stand exactly as in kCommon, because replace() changes nothing when it
// finds no match. A tlsPort of 0 leaves out the imaps listener; any other needs a config made with
// a TLS port, which holds the certificates.
QByteArray withDovecotImap(QByteArray config, quint16 port, quint16 tlsPort, bool root) {
    config.replace("protocols = pop3\n", "protocols = pop3 imap\n");
    config += QByteArray(kImap)
                  .replace("@IMAPPORT@", QByteArray::number(port))
                  .replace("@IMAPS@", tlsPort == 0 ? QByteArray()
                                                   : QByteArray(kImaps).replace("@IMAPSPORT@",
                                                                                QByteArray::number(tlsPort)));
    if (!root)
        config += kImapUnprivileged;
    return config;
}

QByteArray dovecotOAuth2Settings(const DovecotOAuth2& oauth2) {
    return QByteArray(kOAuth2Settings).replace("@URL@", oauth2.introspectionUrl.toUtf8());
}

QByteArray dovecotConfig(const DovecotLayout& layout, quint16 port, const DovecotUsers& users,
                         const DovecotTls& tls, const DovecotOAuth2& oauth2) {
    QByteArray conf = kCommon;
    const bool tokens = !oauth2.introspectionUrl.isEmpty();
    // The leading blank separates the names from "login" in the template. Without an introspection
    // URL the line ends there, and no token passdb is added either.
    conf.replace("@TOKENMECHANISMS@", !tokens          ? ""
                                      : oauth2.xoauth2 ? " xoauth2 oauthbearer"
                                                       : " oauthbearer");
    // The mark stands right before the passwd-file passdb, so the token one comes first.
    conf.replace(
        "@OAUTH2PASSDB@",
        tokens ? QByteArray(kOAuth2Passdb).replace("@OAUTH2FILE@", QFile::encodeName(layout.oauth2File()))
               : QByteArray());
    // Port 0 stands for no TLS at all, and the certificate fields are then not read.
    if (tls.port == 0) {
        conf += kPlainOnly;
    } else {
        conf += QByteArray(kTls)
                    .replace("@DEFAULTCERT@", QFile::encodeName(tls.defaultCert))
                    .replace("@DEFAULTKEY@", QFile::encodeName(tls.defaultKey))
                    .replace("@NAMEDHOST@", tls.namedHost.toLatin1())
                    .replace("@NAMEDCERT@", QFile::encodeName(tls.namedCert))
                    .replace("@NAMEDKEY@", QFile::encodeName(tls.namedKey))
                    .replace("@TLSPORT@", QByteArray::number(tls.port));
    }
    if (!users.root)
        conf += kUnprivileged;
    // Filled in last, because @USER@ and @GROUP@ occur only in the piece just appended; as root
    // they match nothing. The marks' enclosing signs keep @PORT@ from matching inside @TLSPORT@,
    // and @USER@ inside @USERS@.
    return conf.replace("@RUN@", QFile::encodeName(layout.baseDir()))
        .replace("@STATE@", QFile::encodeName(layout.stateDir()))
        .replace("@LOG@", QFile::encodeName(layout.logFile()))
        .replace("@USERS@", QFile::encodeName(layout.passwdDir()))
        .replace("@MAILUID@", QByteArray::number(users.mailUid))
        .replace("@PORT@", QByteArray::number(port))
        .replace("@USER@", users.internalUser)
        .replace("@GROUP@", users.internalGroup);
}

} // namespace plsr::test
