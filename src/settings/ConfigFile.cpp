#include "settings/ConfigFile.h"

#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "platform/core/ProfileFileStore.h"
#include "settings/CleanSettings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plsr {

using namespace settings;

ConfigFile::ConfigFile(CleanState& state, SettingsWindow& window, QString programFolder)
    : state_(state), window_(window), programFolder_(std::move(programFolder)) {
    if (!programFolder_.endsWith(QLatin1Char('/')) && !programFolder_.endsWith(QDir::separator()))
        programFolder_ += QLatin1Char('/');
}

QString ConfigFile::programIni() const {
    return programSettingsFile(programFolder_);
}

// An existing regular file is used when it can be replaced; a missing one is made on the spot,
// which is the surest test that the place can hold it. A link is read through but never written
// through, and anything else of that name is left as it is.
bool ConfigFile::useForWriting(const QString& path, const QString& seedFrom) {
    switch (profile::entryAt(path)) {
    case profile::Entry::File:
        return profile::replaceable(path);
    case profile::Entry::Missing:
        break;
    case profile::Entry::Link:
    case profile::Entry::Other:
        return false;
    }
    if (const std::optional<QByteArray> seed = existingSettings(seedFrom))
        return profile::replaceFile(path, *seed);
    writePath_ = path;
    try {
        CreateConfigFile();
        return true;
    } catch (const EIniFileException&) {
        // A file with only some of the lines must not be taken as created.
        if (profile::entryAt(path) == profile::Entry::File)
            QFile::remove(path);
        writePath_.clear();
        return false;
    }
}

void ConfigFile::choosePlace() {
    writePath_.clear();
    const SettingsPlace place = findSettingsPlace(programFolder_, [this](const SettingsCandidate& candidate) {
        if (candidate.userFolder && !QDir().mkpath(QFileInfo(candidate.path).absolutePath()))
            return false;
        return useForWriting(candidate.path, candidate.seedFrom);
    });
    writePath_ = place.written.path;
    readPath_ = place.readPath;
}

void ConfigFile::InitDisplay() {
    state_.Step = AwaitGreeting;
    state_.AppFolder = programFolder_;
    choosePlace();
    // An empty path reads as a file without any of the keys.
    const TIniFile ini(readPath_);
    readCleanSettings(ini, state_);
    window_.setAccountText(ini.ReadString(Section, KeyLastPOP, QString()));
    window_.setConfirmChecked(ini.ReadBool(Section, KeyNeedConfirm, true));
    window_.setRememberPasswordChecked(ini.ReadBool(Section, KeyRememberPassword, false));
}

void ConfigFile::CreateConfigFile() {
    TIniFile ini(writePath_.isEmpty() ? programIni() : writePath_);
    ini.WriteBool(Section, KeyNeedConfirm, true);
    ini.WriteInteger(Section, KeyPort, DefaultPort);
    ini.WriteString(Section, KeyLastPOP, QString());
}

QString ConfigFile::fileForSettingsWindow() {
    if (writePath_.isEmpty())
        choosePlace();
    return writePath_.isEmpty() ? programIni() : writePath_;
}

void ConfigFile::SaveConfigFile() {
    if (writePath_.isEmpty())
        choosePlace(); // the place may have become writable since the window was shown
    if (writePath_.isEmpty())
        throw EIniFileException(QDir::toNativeSeparators(QFileInfo(programIni()).absoluteFilePath()));
    TIniFile ini(writePath_);
    ini.WriteBool(Section, KeyNeedConfirm, window_.confirmChecked());
    ini.WriteInteger(Section, KeyPort, state_.POPPort);
    ini.WriteString(Section, KeyLastPOP, window_.accountText());
    if (window_.rememberPasswordChecked() || !ini.ReadString(Section, KeyRememberPassword, QString()).isEmpty())
        ini.WriteBool(Section, KeyRememberPassword, window_.rememberPasswordChecked());
}

} // namespace plsr
