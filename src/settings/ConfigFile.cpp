#include "settings/ConfigFile.h"

#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "platform/core/ProfileFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace plsr {

namespace {

const QString Section = QStringLiteral("settings");
const QString KeyNeedConfirm = QStringLiteral("NeedConfirm");
const QString KeyPort = QStringLiteral("Port");
const QString KeyLastPOP = QStringLiteral("LastPOP");
const QString FileName = QStringLiteral("plsr.ini");

constexpr qint32 DefaultPort = 110;

// The socket would use only the low 16 bits of anything else, and 0 cannot be connected to.
qint32 usablePort(qint32 port) {
    return port >= 1 && port <= 65535 ? port : DefaultPort;
}

bool isReadableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

ConfigFile::ConfigFile(CleanState& state, SettingsWindow& window, QString programFolder)
    : state_(state), window_(window), programFolder_(std::move(programFolder)) {
    if (!programFolder_.endsWith(QLatin1Char('/')) && !programFolder_.endsWith(QDir::separator()))
        programFolder_ += QLatin1Char('/');
}

QString ConfigFile::programIni() const {
    return programFolder_ + FileName;
}

QString ConfigFile::configIni() const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(FileName);
}

// An existing file is used when it could be replaced; a missing one is made on the spot, which
// is the surest test that the place can hold it.
bool ConfigFile::useForWriting(const QString& path, const QString& seedFrom) {
    const QFileInfo info(path);
    if (info.exists())
        return info.isFile() && info.isWritable() && profile::folderAcceptsNewFiles(info.absolutePath());
    if (!seedFrom.isEmpty() && isReadableFile(seedFrom)) {
        const std::optional<QByteArray> seed = profile::readFile(seedFrom);
        return seed && profile::replaceFile(path, *seed);
    }
    writePath_ = path;
    try {
        CreateConfigFile();
        return true;
    } catch (const EIniFileException&) {
        QFile::remove(path); // a file with only some of the lines must not be taken as created
        writePath_.clear();
        return false;
    }
}

void ConfigFile::choosePlace() {
    writePath_.clear();
    readPath_.clear();
    const QString beside = programIni();
    if (useForWriting(beside, QString())) {
        writePath_ = readPath_ = beside;
        return;
    }
    const QString inConfig = configIni();
    if (!inConfig.isEmpty() && QDir().mkpath(QFileInfo(inConfig).absolutePath()) &&
        useForWriting(inConfig, beside)) {
        writePath_ = readPath_ = inConfig;
        return;
    }
    // Nothing can be written: a file that is there still counts, the defaults fill the rest.
    for (const QString& path : {inConfig, beside}) {
        if (!path.isEmpty() && isReadableFile(path)) {
            readPath_ = path;
            return;
        }
    }
}

void ConfigFile::InitDisplay() {
    state_.Step = AwaitGreeting;
    state_.AppFolder = programFolder_;
    choosePlace();
    // An empty path reads as a file without any of the keys.
    const TIniFile ini(readPath_);
    state_.POPPort = usablePort(ini.ReadInteger(Section, KeyPort, DefaultPort));
    window_.setAccountText(ini.ReadString(Section, KeyLastPOP, QString()));
    window_.setConfirmChecked(ini.ReadBool(Section, KeyNeedConfirm, true));
}

void ConfigFile::CreateConfigFile() {
    TIniFile ini(writePath_.isEmpty() ? programIni() : writePath_);
    ini.WriteBool(Section, KeyNeedConfirm, true);
    ini.WriteInteger(Section, KeyPort, DefaultPort);
    ini.WriteString(Section, KeyLastPOP, QString());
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
}

} // namespace plsr
