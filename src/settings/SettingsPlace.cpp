#include "settings/SettingsPlace.h"

#include "platform/core/ProfileFileStore.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace plsr::settings {

namespace {

// The program's name. Fixed here rather than taken from the application object, which only the
// window names "Pelsaran".
const QString PerUserFolder = QStringLiteral("Pelsaran");

// What `cmake --install` and the package put under the prefix's share folder.
const QString DesktopEntry = QStringLiteral("../share/applications/pelsaran.desktop");

} // namespace

QString programSettingsFile(const QString& appFolder) {
    QString folder = appFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QLatin1Char('/');
    return folder + FileName;
}

bool installedProgram(const QString& appFolder) {
    const QDir folder(appFolder);
    return folder.dirName() == QLatin1String("bin") && QFileInfo(folder.filePath(DesktopEntry)).isFile();
}

QString perUserSettingsFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(PerUserFolder + QLatin1Char('/') + FileName);
}

std::optional<QByteArray> existingSettings(const QString& path) {
    if (path.isEmpty() || profile::entryAt(path) == profile::Entry::Missing)
        return std::nullopt;
    return profile::readFile(path);
}

SettingsPlace findSettingsPlace(const QString& appFolder,
                                const std::function<bool(const SettingsCandidate&)>& takesWrites) {
    const QString beside = programSettingsFile(appFolder);
    const SettingsCandidate program{beside, QString(), false};
    // An installed program's folder is the system's, even where its user may write there (root):
    // a file is made there by hand, for a portable setup, never by the program.
    const bool besideOffered =
        !installedProgram(appFolder) || profile::entryAt(beside) != profile::Entry::Missing;
    if (besideOffered && takesWrites(program))
        return {program, beside};
    const QString perUser = perUserSettingsFile();
    const SettingsCandidate user{perUser, beside, true};
    if (!perUser.isEmpty() && takesWrites(user))
        return {user, perUser};
    for (const QString& path : {perUser, beside})
        if (existingSettings(path))
            return {SettingsCandidate(), path};
    return {};
}

namespace {

// What the window's making of the file would find, asked without making anything.
bool wouldTakeWrites(const SettingsCandidate& candidate) {
    switch (profile::entryAt(candidate.path)) {
    case profile::Entry::File:
        return profile::replaceable(candidate.path);
    case profile::Entry::Missing: {
        // The window makes the user's folder when it is not there: whatever holds it must take it.
        QString folder = QFileInfo(candidate.path).absolutePath();
        while (candidate.userFolder && !QFileInfo::exists(folder)) {
            const QString holder = QFileInfo(folder).absolutePath();
            if (holder == folder)
                break;
            folder = holder;
        }
        return profile::folderAcceptsNewFiles(folder);
    }
    case profile::Entry::Link:
    case profile::Entry::Other:
        break;
    }
    return false;
}

} // namespace

QString settingsFilePath(const QString& appFolder) {
    const SettingsPlace place = findSettingsPlace(appFolder, wouldTakeWrites);
    // The window has yet to make that file, as a copy of its seed when there is one to read.
    const SettingsCandidate& made = place.written;
    if (!made.path.isEmpty() && profile::entryAt(made.path) == profile::Entry::Missing &&
        existingSettings(made.seedFrom))
        return made.seedFrom;
    return place.readPath;
}

} // namespace plsr::settings
