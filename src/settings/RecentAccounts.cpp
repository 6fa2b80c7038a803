/*
 * Keeps the list of recent accounts as one line of text in the settings file. rememberAccount runs
 * the whole path: the stored value is split into a list, the new account is put in front, and the
 * list is joined again and written if it differs. The functions in between work on values alone
 * and touch no file.
 */
#include "settings/RecentAccounts.h"

#include "platform/core/IniFile.h"
#include "settings/SettingsKeys.h"

namespace plsr::settings {

namespace {

// The profile file's own idea of a blank: any character of code 32 or below.
bool holdsBlank(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() <= 32)
            return true;
    return false;
}

constexpr qsizetype MaxValueLength = 1023;

} // namespace

QStringList recentAccountsFrom(QStringView value) {
    QStringList accounts;
    qsizetype i = 0;
    while (i < value.size() && accounts.size() < MaxRecentAccounts) {
        while (i < value.size() && value[i].unicode() <= 32)
            ++i;
        const qsizetype begin = i;
        while (i < value.size() && value[i].unicode() > 32)
            ++i;
        // Trailing blanks leave an empty piece here, which is dropped: " a  b a " gives a and b.
        const QString account = value.mid(begin, i - begin).toString();
        if (!account.isEmpty() && !accounts.contains(account))
            accounts << account;
    }
    return accounts;
}

QString recentAccountsValue(const QStringList& accounts) {
    QStringList kept = accounts.mid(0, MaxRecentAccounts);
    QString value = kept.join(u' ');
    // Joined anew after each removal, since the spaces count too. A single account over the limit
    // leaves an empty value.
    while (value.size() > MaxValueLength) {
        kept.removeLast();
        value = kept.join(u' ');
    }
    return value;
}

QStringList withRecentAccount(QStringList accounts, const QString& account) {
    const QString newest = account.trimmed();
    if (newest.isEmpty() || holdsBlank(newest))
        return accounts;
    accounts.removeAll(newest);
    accounts.prepend(newest);
    return accounts.mid(0, MaxRecentAccounts);
}

void rememberAccount(const QString& iniPath, const QString& account) {
    TIniFile ini(iniPath);
    const QStringList before = recentAccountsFrom(ini.ReadString(Section, KeyAccounts, QString()));
    const QStringList after = withRecentAccount(before, account);
    // Lists are compared, not texts, so extra blanks alone cause no write.
    if (after != before)
        ini.WriteString(Section, KeyAccounts, recentAccountsValue(after));
}

} // namespace plsr::settings
