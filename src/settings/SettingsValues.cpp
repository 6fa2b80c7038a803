/*
 * Loads the values of the settings window from the ini file and writes back the ones that changed.
 * readSettingsValues gives the state to edit; a caller later passes that state and the edited one
 * to writeSettingsValues. withSettingsValues does the comparison value by value on the file's
 * current bytes, so edits made elsewhere in the file since the first read are kept.
 */
#include "settings/SettingsValues.h"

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

SettingsValues readSettingsValues(const TIniFile& ini) {
    SettingsValues values;
    // The cast assigns the base part alone; the window's own fields are filled by the lines below.
    static_cast<StandingSettings&>(values) = readStandingSettings(ini, Section);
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
    const auto was = standingSettingsKeys(before);
    const auto now = standingSettingsKeys(after);
    // Relies on both lists holding the same keys in the same order.
    for (qsizetype i = 0; i < now.size(); ++i)
        change(was[i].second != now[i].second, Section, now[i].first, now[i].second);
    change(before.googleClientId != after.googleClientId, oauth2Section(GoogleHost), KeyClientId,
           after.googleClientId);
    change(before.googleClientSecret != after.googleClientSecret, oauth2Section(GoogleHost), KeyClientSecret,
           after.googleClientSecret);
    change(before.microsoftClientId != after.microsoftClientId, oauth2Section(MicrosoftHost), KeyClientId,
           after.microsoftClientId);
    // The lists are compared with their order, so moving an account to the front counts as a
    // change.
    change(before.accounts != after.accounts, Section, KeyAccounts, recentAccountsValue(after.accounts));
    return document.bytes();
}

void writeSettingsValues(const QString& path, const SettingsValues& before, const SettingsValues& after) {
    if (before == after)
        return;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // An empty path yields no file and so ends in the exception below, as a failed read does.
    const std::optional<QByteArray> file = path.isEmpty() ? std::nullopt : profile::readFile(path);
    if (!file || !profile::replaceFile(path, withSettingsValues(*file, before, after)))
        throw EIniFileException(shown);
}

} // namespace plsr::settings
