#pragma once
// Where plsr.ini is: beside the program when that place can hold it, otherwise in the user's
// configuration folder. The rule is the same for every front end, whatever application name
// it runs under (see ConfigFile.h for how the window chooses and creates).

#include <QByteArray>
#include <QString>
#include <optional>

namespace plsr::settings {

// appFolder + "plsr.ini"; a missing trailing separator is added.
QString programSettingsFile(const QString& appFolder);

// plsr.ini in the folder "Pelsaran" of the user's configuration folder ($XDG_CONFIG_HOME or
// ~/.config on Linux); empty when the system names no such folder.
QString perUserSettingsFile();

// The bytes of the settings file at path, read through a link: nothing when nothing of that name
// exists or it cannot be read (see profile::readFile).
std::optional<QByteArray> existingSettings(const QString& path);

// The file whose values the window would show for this program folder, found without creating,
// copying or changing anything. A file that does not exist yet reads as the defaults.
QString settingsFilePath(const QString& appFolder);

} // namespace plsr::settings
