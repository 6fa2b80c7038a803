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

} // namespace

QString programSettingsFile(const QString& appFolder) {
    QString folder = appFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QLatin1Char('/');
    return folder + FileName;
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

QString settingsFilePath(const QString& appFolder) {
    const QString beside = programSettingsFile(appFolder);
    const profile::Entry entry = profile::entryAt(beside);
    if ((entry == profile::Entry::File && profile::replaceable(beside)) ||
        (entry == profile::Entry::Missing &&
         profile::folderAcceptsNewFiles(QFileInfo(beside).absolutePath())))
        return beside;
    // The window goes on to the user's file, which it makes as a copy of the one beside the
    // program when it is missing.
    const QString perUser = perUserSettingsFile();
    if (existingSettings(perUser))
        return perUser;
    if (existingSettings(beside))
        return beside;
    return perUser.isEmpty() ? beside : perUser;
}

} // namespace plsr::settings
