#include "platform/core/ProfileFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace plsr::profile {

namespace {

// QSaveFile syncs before its rename but ignores a failed sync, and some Qt versions do not sync
// at all; a file system that reports a lost write only at sync time must fail the save.
bool syncedToDisk(QSaveFile& file) {
    if (!file.flush())
        return false;
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

// The rename itself lives in the folder; without this a power cut may bring the old file back.
void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the new file is in place already; a failure here cannot be undone
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false); // writing in place could leave half a file
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size() || !syncedToDisk(file)) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    if (!file.commit())
        return false;
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool folderAcceptsNewFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".plsr-probe-XXXXXX")));
    return probe.open();
}

} // namespace plsr::profile
