#pragma once
// The disk side of a profile file: read it whole, and replace it whole in one rename, so that a
// crash, a full disk or a power cut leaves either the old file or the new one, never a mixture.

#include <QByteArray>
#include <QString>
#include <optional>

namespace plsr::profile {

// The file's bytes; empty when the file does not exist, nothing when it exists but cannot be
// read (a folder of that name, no permission, an I/O error).
std::optional<QByteArray> readFile(const QString& path);

// Writes content to a new file in the same folder, forces it to the disk, renames it over path
// and forces the folder entry to the disk. false on any failure, with the old file untouched and
// no temporary file left behind.
bool replaceFile(const QString& path, const QByteArray& content);

// Whether a new file can be made in folder right now. Asked of the file system itself, because
// permission bits say nothing about read-only mounts, full disks or the superuser.
bool folderAcceptsNewFiles(const QString& folder);

} // namespace plsr::profile
