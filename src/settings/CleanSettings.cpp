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

std::optional<SecurityMode> securityModeNamed(QStringView word) {
    const QString w = lowerAZ(word);
    for (const SecurityMode mode :
         {SecurityMode::Auto, SecurityMode::Tls, SecurityMode::StartTls, SecurityMode::None})
        if (w == securityWord(mode))
            return mode;
    return std::nullopt;
}

QString securityWord(SecurityMode mode) {
    switch (mode) {
    case SecurityMode::Tls:
        return QStringLiteral("tls");
    case SecurityMode::StartTls:
        return QStringLiteral("starttls");
    case SecurityMode::None:
        return QStringLiteral("none");
    case SecurityMode::Auto:
        break;
    }
    return QStringLiteral("auto");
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
    state.Security = securityModeNamed(trimmed(ini.ReadString(Section, KeySecurity, QString())))
                         .value_or(SecurityMode::Auto);
    state.Protocol =
        parseProtocolChoice(ini.ReadString(Section, KeyProtocol, QString())).value_or(ProtocolChoice::Auto);
    state.CAFile = ini.ReadString(Section, KeyCAFile, QString());
    state.Pipelining = pipeliningModeFrom(ini.ReadString(Section, KeyPipelining, QString()));
    state.Rounds = roundsModeFrom(ini.ReadString(Section, KeyRounds, QString()));
    state.Download = ini.ReadInteger(Section, KeyDownload, 0) == 1;
    state.BatchSize = std::max(0, ini.ReadInteger(Section, KeyBatchSize, 0));
    state.DeletionLog = ini.ReadString(Section, KeyDeletionLog, QString());
}

void loadCleanSettings(const QString& iniPath, CleanState& state) {
    readCleanSettings(TIniFile(iniPath), state);
}

} // namespace plsr
