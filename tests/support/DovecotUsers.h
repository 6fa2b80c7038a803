#pragma once
// Who a private Dovecot runs as. Started by root, its master stays root and the mail belongs to
// a system user of its own, since Dovecot refuses to open mail as uid 0. Started by anyone else,
// every one of its processes runs as that user, which Dovecot allows when it is told so.

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace plsr::test {

struct DovecotUsers {
    bool root = false;
    // Not root: the user and group every process runs as (default_internal_user and
    // default_login_user, default_internal_group). Empty as root, where the package's own users
    // (dovecot, dovenull) serve.
    QByteArray internalUser;
    QByteArray internalGroup;
    // The group of the processes that read the passwd-file.
    gid_t authGid = 0;
    uid_t mailUid = 0;
    gid_t mailGid = 0;
};

// The system user that owns the test mailboxes when the tests run as root.
inline constexpr char kMailUserName[] = "plsrmail";

// A program such as dovecot or useradd, also found when PATH lacks the sbin folders, as a
// developer's often does. Empty when missing.
QString findSystemProgram(const QString& name);

// As root, finds the mail user and creates it when missing. Nullopt, with *error, on failure.
std::optional<DovecotUsers> dovecotUsers(QString* error);

} // namespace plsr::test
