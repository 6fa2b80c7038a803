#pragma once
// The disk side of a profile file: read it whole, and replace it whole in one rename, so that a
// crash, a full disk or a power cut leaves either the old file or the new one, never a mixture.
//
// The file may sit in a folder that others can write, so what stands at its name is looked at
// without following links: a symbolic link is read through but never written through, replaced
// or removed, and anything that is not a regular file (a folder, a FIFO, a device, a socket, a
// dangling link) is neither opened nor changed. Files larger than MaxFileSize are not read.

#include <QByteArray>
#include <QString>
#include <optional>

namespace plsr::profile {

// A settings file is a few lines; anything much larger is a mistake or a trap.
inline constexpr qint64 MaxFileSize = 1024 * 1024;

enum class Entry {
    Missing, // nothing of that name
    File,    // a regular file
    Link,    // a symbolic link, whatever it points at
    Other,   // a folder, FIFO, device or socket, or a name that cannot be looked at
};
Entry entryAt(const QString& path);

// The file's bytes, read through a link; empty when nothing has that name; nothing when it is
// not a regular file of at most MaxFileSize bytes (after following a link) or cannot be read.
std::optional<QByteArray> readFile(const QString& path);

// Writes content to a new file in the same folder, forces it to the disk, renames it over path
// and forces the folder entry to the disk. The new file keeps the old one's owner, group and
// mode; a file made where none was is readable by its owner only. false, with nothing changed
// and no temporary file left behind, on any failure and whenever path is not a regular file or
// missing: a link, for one, is never written through or replaced.
bool replaceFile(const QString& path, const QByteArray& content);

// Whether replaceFile can be expected to succeed on the regular file at path: not a link, at
// most MaxFileSize bytes, readable and writable, an owner and group the new file can keep, and
// a folder that takes new files.
bool replaceable(const QString& path);

// Whether a new file can be made in folder right now. Asked of the file system itself, because
// permission bits say nothing about read-only mounts, full disks or the superuser.
bool folderAcceptsNewFiles(const QString& folder);

} // namespace plsr::profile
