#include "settings/CleanSettings.h"

#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

namespace plsr {

namespace {

// The socket would use only the low 16 bits of anything else, and 0 cannot be connected to.
qint32 usablePort(qint32 port) {
    return port >= 1 && port <= 65535 ? port : settings::DefaultPort;
}

QString wordOf(QStringView text) {
    return lowerAZ(trimmed(text));
}

} // namespace

SecurityMode securityModeFrom(QStringView word) {
    const QString w = wordOf(word);
    if (w == u"tls")
        return SecurityMode::Tls;
    if (w == u"starttls")
        return SecurityMode::StartTls;
    if (w == u"none")
        return SecurityMode::None;
    return SecurityMode::Auto;
}

PipeliningMode pipeliningModeFrom(QStringView word) {
    return wordOf(word) == u"off" ? PipeliningMode::Off : PipeliningMode::Auto;
}

RoundsMode roundsModeFrom(QStringView word) {
    return wordOf(word) == u"off" ? RoundsMode::Off : RoundsMode::Auto;
}

void readCleanSettings(const TIniFile& ini, CleanState& state) {
    using namespace settings;
    state.POPPort = usablePort(ini.ReadInteger(Section, KeyPort, DefaultPort));
    state.Security = securityModeFrom(ini.ReadString(Section, KeySecurity, QString()));
    state.CAFile = ini.ReadString(Section, KeyCAFile, QString());
    state.Pipelining = pipeliningModeFrom(ini.ReadString(Section, KeyPipelining, QString()));
    state.Rounds = roundsModeFrom(ini.ReadString(Section, KeyRounds, QString()));
    state.Download = ini.ReadInteger(Section, KeyDownload, 0) == 1;
    state.BatchSize = std::max(0, ini.ReadInteger(Section, KeyBatchSize, 0));
}

void loadCleanSettings(const QString& iniPath, CleanState& state) {
    readCleanSettings(TIniFile(iniPath), state);
}

} // namespace plsr
