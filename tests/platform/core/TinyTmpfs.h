#pragma once
// A small tmpfs of its own for the tests that need a file system that really refuses: a folder
// that is read-only or a disk that is full, also for the superuser, who ignores permission bits.
// Mounting needs the privilege to mount; without it the tests that need one skip.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

class TinyTmpfs {
public:
    explicit TinyTmpfs(qint64 bytes = 64 * 1024) {
#ifdef Q_OS_LINUX
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", mountPoint().constData(), "tmpfs", 0, options.constData()) == 0)
            mounted_ = true;
        else
            whyNot_ = QStringLiteral("cannot mount a tmpfs here: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
#else
        Q_UNUSED(bytes);
        whyNot_ = QStringLiteral("tmpfs mounts are a Linux feature");
#endif
    }

    ~TinyTmpfs() {
#ifdef Q_OS_LINUX
        if (mounted_)
            ::umount2(mountPoint().constData(), MNT_DETACH);
#endif
    }

    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool isMounted() const {
        return mounted_;
    }
    const QString& whyNot() const {
        return whyNot_;
    }
    // With the trailing "/", as a program folder is given.
    QString folder() const {
        return dir_.path() + QLatin1Char('/');
    }

    bool makeReadOnly() {
#ifdef Q_OS_LINUX
        return ::mount(nullptr, mountPoint().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
        return false;
#endif
    }

    // Takes every free block, so that the next write that needs one fails.
    void fillUp() {
#ifdef Q_OS_LINUX
        const QByteArray path = mountPoint() + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
#endif
    }

private:
    QByteArray mountPoint() const {
        return QFile::encodeName(dir_.path());
    }

    QTemporaryDir dir_;
    bool mounted_ = false;
    QString whyNot_;
};
