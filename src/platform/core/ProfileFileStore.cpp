#include "platform/core/ProfileFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#else
#include <QSaveFile>
#endif

namespace plsr::profile {

#ifdef Q_OS_UNIX

namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // close() is where some file systems report a lost write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const QByteArray& content) {
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

bool inOurGroups(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// Moves the finished temporary file to its name. Where nothing stood, nothing may be replaced:
// a link planted meanwhile stays as it is and the write fails.
bool moveInPlace(const QByteArray& temporary, const QByteArray& target, bool replacing) {
    if (replacing)
        return ::rename(temporary.constData(), target.constData()) == 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // link() never replaces; file systems without hard links have no symbolic links either.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData()); // the file is in place; a second name left is harmless
        return true;
    }
    if (errno == EEXIST)
        return false;
    return ::rename(temporary.constData(), target.constData()) == 0;
}

// The rename itself lives in the folder; without this a power cut may bring the old file back.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the new file is in place already; a failure here cannot be undone
    ::close(fd);
}

} // namespace

Entry entryAt(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Entry::Missing : Entry::Other;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}

std::optional<QByteArray> readFile(const QString& path) {
    const QByteArray name = nativePath(path);
    struct stat before {};
    if (::lstat(name.constData(), &before) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    // Looked at before opening: opening a FIFO blocks and opening a device can act on it.
    if (S_ISLNK(before.st_mode) && ::stat(name.constData(), &before) != 0)
        return std::nullopt;
    if (!S_ISREG(before.st_mode) || before.st_size > MaxFileSize)
        return std::nullopt;
    Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !sameFile(before, opened))
        return std::nullopt;
    // The file may grow while it is read; one byte past the limit tells that it did.
    QByteArray bytes(MaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    if (got > MaxFileSize)
        return std::nullopt;
    bytes.truncate(got);
    bytes.squeeze();
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& content) {
    const QByteArray target = nativePath(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat old {};
    bool replacing = true;
    if (::lstat(target.constData(), &old) != 0) {
        if (errno != ENOENT)
            return false;
        replacing = false;
    } else if (!S_ISREG(old.st_mode)) {
        return false;
    }

    QByteArray temporary = folder + "/.plsr-XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC)); // O_EXCL: never through a link
    if (fd.get() < 0)
        return false;
    bool ok = true;
    if (replacing) {
        struct stat made {};
        ok = ::fstat(fd.get(), &made) == 0;
        // chown first: it clears the set-user-ID and set-group-ID bits that fchmod then restores.
        if (ok && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            ok = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0;
        ok = ok && ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (ok && replacing) {
        // Something else put in its place meanwhile is not ours to replace.
        struct stat now {};
        ok = ::lstat(target.constData(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(old, now);
    }
    ok = ok && moveInPlace(temporary, target, replacing);
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool replaceable(const QString& path) {
    const QByteArray name = nativePath(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFileSize)
        return false;
    if (::access(name.constData(), R_OK | W_OK) != 0)
        return false;
    const bool keepsOwner = ::geteuid() == 0 || (st.st_uid == ::geteuid() && inOurGroups(st.st_gid));
    return keepsOwner && folderAcceptsNewFiles(QFileInfo(path).absolutePath());
}

#else // no links to beware of beyond what QFileInfo tells

Entry entryAt(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return Entry::Link;
    if (!info.exists())
        return Entry::Missing;
    return info.isFile() ? Entry::File : Entry::Other;
}

std::optional<QByteArray> readFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QByteArray();
    if (!info.isFile() || info.size() > MaxFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileSize)
        return std::nullopt;
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& content) {
    const Entry entry = entryAt(path);
    if (entry != Entry::Missing && entry != Entry::File)
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false); // writing in place could leave half a file
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    return file.commit();
}

bool replaceable(const QString& path) {
    const QFileInfo info(path);
    return entryAt(path) == Entry::File && info.size() <= MaxFileSize && info.isReadable() &&
           info.isWritable() && folderAcceptsNewFiles(info.absolutePath());
}

#endif

bool folderAcceptsNewFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".plsr-probe-XXXXXX")));
    return probe.open();
}

} // namespace plsr::profile
