/*
 * Chooses a folder once, in the constructor, trying a fresh tmpfs, then /dev/shm, then /tmp, and
 * words the description to match. Only the first choice leaves something to undo, and a non-empty
 * mounted_ tells the destructor so.
 */
#include "MailPlace.h"

#include <QDir>
#include <QFile>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace plsr::bench {

namespace {

constexpr long kTmpfsMagic = 0x01021994;

// A path that statfs() cannot examine counts as not being a tmpfs.
bool isTmpfs(const QString& path) {
    struct statfs info {};
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 && long(info.f_type) == kTmpfsMagic;
}

QString filesystemOf(const QString& path) {
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("unknown");
    return QStringLiteral("type 0x%1").arg(qulonglong(info.f_type), 0, 16);
}

} // namespace

MailPlace::MailPlace() {
    // A short path: Dovecot's sockets live below it.
    QByteArray dir = "/tmp/plsr-mail-XXXXXX";
    // mkdtemp() writes the real name over the X's in dir, so dir is the created path from here on.
    // The root check comes first so that other users create no directory.
    if (::geteuid() == 0 && ::mkdtemp(dir.data())) {
        // Half the memory at most; the pages are taken only as the mail is written.
        if (::mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=50%") == 0) {
            folder_ = mounted_ = QFile::decodeName(dir);
            inMemory_ = true;
            description_ = QStringLiteral("on a tmpfs mounted for the run at ") + folder_;
            return;
        }
        ::rmdir(dir.constData());
    }
    // Root gets here too when the directory or the mount failed. Creating entries in a directory
    // needs both write and search permission.
    if (isTmpfs(QStringLiteral("/dev/shm")) && ::access("/dev/shm", W_OK | X_OK) == 0) {
        folder_ = QStringLiteral("/dev/shm");
        inMemory_ = true;
        description_ = QStringLiteral("on the tmpfs /dev/shm (mounting one needs root)");
        return;
    }
    folder_ = QStringLiteral("/tmp");
    inMemory_ = isTmpfs(folder_);
    description_ = inMemory_ ? QStringLiteral("on the tmpfs /tmp")
                             : QStringLiteral("on disk in /tmp (filesystem %1): no tmpfs could be had, the "
                                              "server's removals at QUIT weigh on every client")
                                   .arg(filesystemOf(folder_));
}

MailPlace::~MailPlace() {
    if (mounted_.isEmpty())
        return;
    const QByteArray dir = QFile::encodeName(mounted_);
    // A detached mount leaves the tree at once, even with files still open; only then can rmdir()
    // remove the directory beneath it.
    if (::umount2(dir.constData(), MNT_DETACH) == 0)
        ::rmdir(dir.constData());
}

} // namespace plsr::bench
