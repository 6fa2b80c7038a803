#include "settings/SettingsValues.h"

#include "clean/CleanState.h"
#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProfileFileStore.h"
#include "platform/core/TextRules.h"
#include "settings/CleanSettings.h"
#include "settings/RecentAccounts.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>

namespace plsr::settings {

namespace {

QString autoOrOff(bool off) {
    return off ? QStringLiteral("off") : QStringLiteral("auto");
}

} // namespace

SettingsValues readSettingsValues(const TIniFile& ini) {
    CleanState state;
    readCleanSettings(ini, state);
    SettingsValues values;
    values.security = state.Security;
    values.caFile = state.CAFile;
    values.pipelining = state.Pipelining;
    values.rounds = state.Rounds;
    values.batchSize = state.BatchSize;
    values.download = state.Download;
    values.deletionLog = ini.ReadString(Section, KeyDeletionLog, QString());
    values.googleClientId = ini.ReadString(oauth2Section(GoogleHost), KeyClientId, QString());
    values.googleClientSecret = ini.ReadString(oauth2Section(GoogleHost), KeyClientSecret, QString());
    values.microsoftClientId = ini.ReadString(oauth2Section(MicrosoftHost), KeyClientId, QString());
    values.accounts = recentAccountsFrom(ini.ReadString(Section, KeyAccounts, QString()));
    return values;
}

QByteArray withSettingsValues(const QByteArray& file, const SettingsValues& before,
                              const SettingsValues& after) {
    profile::Document document(file);
    auto change = [&](bool changed, const QString& section, const QString& key, const QString& value) {
        if (changed)
            document.setValue(section, key, value);
    };
    change(before.security != after.security, Section, KeySecurity, securityWord(after.security));
    change(before.caFile != after.caFile, Section, KeyCAFile, after.caFile);
    change(before.pipelining != after.pipelining, Section, KeyPipelining,
           autoOrOff(after.pipelining == PipeliningMode::Off));
    change(before.rounds != after.rounds, Section, KeyRounds, autoOrOff(after.rounds == RoundsMode::Off));
    change(before.batchSize != after.batchSize, Section, KeyBatchSize, intToStr(after.batchSize));
    change(before.download != after.download, Section, KeyDownload,
           after.download ? QStringLiteral("1") : QStringLiteral("0"));
    change(before.deletionLog != after.deletionLog, Section, KeyDeletionLog, after.deletionLog);
    change(before.googleClientId != after.googleClientId, oauth2Section(GoogleHost), KeyClientId,
           after.googleClientId);
    change(before.googleClientSecret != after.googleClientSecret, oauth2Section(GoogleHost), KeyClientSecret,
           after.googleClientSecret);
    change(before.microsoftClientId != after.microsoftClientId, oauth2Section(MicrosoftHost), KeyClientId,
           after.microsoftClientId);
    change(before.accounts != after.accounts, Section, KeyAccounts, recentAccountsValue(after.accounts));
    return document.bytes();
}

void writeSettingsValues(const QString& path, const SettingsValues& before, const SettingsValues& after) {
    if (before == after)
        return;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const std::optional<QByteArray> file = path.isEmpty() ? std::nullopt : profile::readFile(path);
    if (!file || !profile::replaceFile(path, withSettingsValues(*file, before, after)))
        throw EIniFileException(shown);
}

} // namespace plsr::settings
