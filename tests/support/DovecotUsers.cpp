/*
 * Decides which accounts a private Dovecot and its mail use, by the effective uid of the test
 * program. As root, dovecotUsers() looks up the mail user, creating it when missing, and the
 * dovecot user; otherwise it fills the record from the current user and group. Failures come back
 * as nullopt with the reason in *error, which must not be null.
 */
#include "support/DovecotUsers.h"

#include <QProcess>
#include <QStandardPaths>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace plsr::test {

namespace {

// Two test programs may get here at once: whichever useradd loses finds the user made anyway.
bool createMailUser(QString* error) {
    const QString useradd = findSystemProgram(QStringLiteral("useradd"));
    if (useradd.isEmpty()) {
        *error = QStringLiteral("useradd not found: cannot create the mail user %1").arg(kMailUserName);
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(useradd,
            {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
             QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kMailUserName)});
    // The exit status is not looked at: the lookup below decides, so losing the race to another
    // useradd still counts as success.
    p.waitForFinished(30000);
    if (::getpwnam(kMailUserName))
        return true;
    *error = QStringLiteral("useradd %1 failed: %2").arg(kMailUserName, QString::fromLocal8Bit(p.readAll()));
    return false;
}

std::optional<DovecotUsers> asRoot(QString* error) {
    if (!::getpwnam(kMailUserName) && !createMailUser(error))
        return std::nullopt;
    // getpwnam() answers in one static record: each answer is copied before the next question.
    DovecotUsers users;
    users.root = true;
    if (const passwd* mail = ::getpwnam(kMailUserName)) {
        users.mailUid = mail->pw_uid;
        users.mailGid = mail->pw_gid;
    }
    const passwd* internal = ::getpwnam("dovecot");
    // mailUid keeps its initial 0 when the lookup finds nobody, so this one test covers both a
    // missing mail user and one with uid 0.
    if (users.mailUid == 0 || !internal) {
        *error =
            QStringLiteral("the users %1 and dovecot must exist, the first not as uid 0 (dovecot-core makes "
                           "the second)")
                .arg(kMailUserName);
        return std::nullopt;
    }
    // DovecotServer::writePasswd() gives the password files to this group with read permission, so
    // that the auth process can open them.
    users.authGid = internal->pw_gid;
    return users;
}

std::optional<DovecotUsers> asSelf(QString* error) {
    const passwd* self = ::getpwuid(::geteuid());
    const group* own = ::getgrgid(::getegid());
    if (!self || !own) {
        *error = QStringLiteral("the current user or group has no name");
        return std::nullopt;
    }
    DovecotUsers users;
    users.internalUser = self->pw_name;
    users.internalGroup = own->gr_name;
    users.authGid = own->gr_gid;
    users.mailUid = self->pw_uid;
    users.mailGid = own->gr_gid;
    return users;
}

} // namespace

QString findSystemProgram(const QString& name) {
    // PATH comes first; the second search looks in the two sbin folders alone.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

std::optional<DovecotUsers> dovecotUsers(QString* error) {
    return ::geteuid() == 0 ? asRoot(error) : asSelf(error);
}

} // namespace plsr::test
