#include "settings/CleanSettings.h"

#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

namespace plsr {

namespace {

// The socket would use only the low 16 bits of anything else, and 0 cannot be connected to.
qint32 usablePort(qint32 port) {
    // 70000, for one, would end up as port 4464 (70000 - 65536), so it gives the default instead.
    return port >= 1 && port <= 65535 ? port : settings::DefaultPort;
}

QString wordOf(QStringView text) {
    return lowerAZ(trimmed(text));
}

} // namespace

std::optional<SecurityMode> securityModeNamed(QStringView word) {
    const QString w = lowerAZ(word);
    // Matching against securityWord() keeps reading and writing on the same words; a new mode
    // needs an entry in this list and a case there.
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

StandingSettings readStandingSettings(const TIniFile& ini, const QString& section) {
    using namespace settings;
    // A key the section lacks is the one of "settings", read by the same rules.
    const bool own = section.compare(Section, Qt::CaseInsensitive) == 0;
    const auto text = [&](const QString& key) {
        const QString shared = own ? QString() : ini.ReadString(Section, key, QString());
        return ini.ReadString(section, key, shared);
    };
    const auto integer = [&](const QString& key, qint32 def) {
        return ini.ReadInteger(section, key, own ? def : ini.ReadInteger(Section, key, def));
    };
    StandingSettings s;
    s.security = securityModeNamed(trimmed(text(KeySecurity))).value_or(SecurityMode::Auto);
    s.protocol = parseProtocolChoice(text(KeyProtocol)).value_or(ProtocolChoice::Auto);
    s.caFile = text(KeyCAFile);
    s.pipelining = pipeliningModeFrom(text(KeyPipelining));
    s.rounds = roundsModeFrom(text(KeyRounds));
    s.download = integer(KeyDownload, 0) == 1;
    s.batchSize = std::max(0, integer(KeyBatchSize, 0));
    s.deletionLog = text(KeyDeletionLog);
    return s;
}

QList<std::pair<QString, QString>> standingSettingsKeys(const StandingSettings& s) {
    using namespace settings;
    const auto autoOrOff = [](bool off) { return off ? QStringLiteral("off") : QStringLiteral("auto"); };
    return {{KeySecurity, securityWord(s.security)},
            {KeyProtocol, protocolWord(s.protocol)},
            {KeyCAFile, s.caFile},
            {KeyPipelining, autoOrOff(s.pipelining == PipeliningMode::Off)},
            {KeyRounds, autoOrOff(s.rounds == RoundsMode::Off)},
            {KeyBatchSize, intToStr(s.batchSize)},
            {KeyDownload, s.download ? QStringLiteral("1") : QStringLiteral("0")},
            {KeyDeletionLog, s.deletionLog}};
}

void readCleanSettings(const TIniFile& ini, CleanState& state) {
    state.POPPort = usablePort(ini.ReadInteger(settings::Section, settings::KeyPort, settings::DefaultPort));
    keepStandingSettings(state, readStandingSettings(ini, settings::Section));
}

void loadCleanSettings(const QString& iniPath, CleanState& state) {
    readCleanSettings(TIniFile(iniPath), state);
}

} // namespace plsr
