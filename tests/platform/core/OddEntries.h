#pragma once
// Things other than a regular file that can stand where a settings file is expected, and a
// snapshot of a name that tells whether anything about it changed.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace oddentry {

enum class Kind { DanglingLink, Folder, Fifo, Socket, Device };

// Makes an entry of that kind at path; an empty text when it worked, else why not.
inline QString make(Kind kind, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::DanglingLink:
        return ::symlink(QByteArray(name + ".nowhere").constData(), name.constData()) == 0
                   ? QString()
                   : QStringLiteral("symlink failed");
    case Kind::Folder:
        return ::mkdir(name.constData(), 0755) == 0 ? QString() : QStringLiteral("mkdir failed");
    case Kind::Fifo:
        return ::mkfifo(name.constData(), 0644) == 0 ? QString() : QStringLiteral("mkfifo failed");
    case Kind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<size_t>(name.size()) >= sizeof address.sun_path)
            return QStringLiteral("path too long for a socket");
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd); // the name stays
        return bound ? QString() : QStringLiteral("bind failed");
    }
    case Kind::Device: // the null device's numbers; making one needs CAP_MKNOD
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                   ? QString()
                   : QStringLiteral("cannot make a device here: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QStringLiteral("unknown kind");
}

// Everything about the entry itself (not what a link points at) that a write or a removal would
// change.
struct Snapshot {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    QByteArray linkTarget;

    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    Snapshot s;
    if (::lstat(name.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.inode = st.st_ino;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.size = st.st_size;
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target);
        if (n > 0)
            s.linkTarget = QByteArray(target, n);
    }
    return s;
}

// A sparse file of size bytes that starts with head.
inline bool makeLargeFile(const QString& path, const QByteArray& head, qint64 size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
}

} // namespace oddentry
