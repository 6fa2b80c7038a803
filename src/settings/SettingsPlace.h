#pragma once
// Where plsr.ini is: beside the program when that place can hold it, otherwise in the user's
// configuration folder; an installed program (installedProgram below) goes to the user's folder
// unless a plsr.ini stands beside it already. The rule is the same for every front end, whatever
// application name it runs under (see ConfigFile.h for how the window chooses and creates).

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace plsr::settings {

// appFolder + "plsr.ini"; a missing trailing separator is added.
QString programSettingsFile(const QString& appFolder);

// The program runs from an installed prefix, not from its build folder or a folder of its own:
// appFolder is the prefix's "bin", beside a "share" that holds the program's desktop entry.
bool installedProgram(const QString& appFolder);

// plsr.ini in the folder "Pelsaran" of the user's configuration folder ($XDG_CONFIG_HOME or
// ~/.config on Linux); empty when the system names no such folder.
QString perUserSettingsFile();

// The bytes of the settings file at path, read through a link: nothing when nothing of that name
// exists or it cannot be read (see profile::readFile).
std::optional<QByteArray> existingSettings(const QString& path);

// A place plsr.ini may be written, as the rule offers it to a front end.
struct SettingsCandidate {
    QString path;
    QString seedFrom;        // a new file here starts as a copy of this one, when it can be read
    bool userFolder = false; // the user's configuration folder, which may have to be made first
};

struct SettingsPlace {
    SettingsCandidate written; // path empty when no place takes the writes
    QString readPath;          // empty when there is nothing to read: the defaults apply
};

// The one rule for where plsr.ini is: the file beside the program when it takes the writes (for an
// installed program, only when the file is there already), else
// the user's file (started from the one beside the program); when neither does, nothing is
// written and the first of the user's and the program's that holds a file is read. takesWrites
// says whether a candidate takes them: the window makes a missing file on the spot, which is
// the surest test, plsr-clean only looks.
SettingsPlace findSettingsPlace(const QString& appFolder,
                                const std::function<bool(const SettingsCandidate&)>& takesWrites);

// The file whose values the window would show for this program folder, found by the same rule
// without creating, copying or changing anything; empty when there is none (the defaults).
QString settingsFilePath(const QString& appFolder);

} // namespace plsr::settings
