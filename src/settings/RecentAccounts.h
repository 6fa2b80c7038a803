#pragma once
// The accounts the account field offers as completions: "Accounts" in section "settings", the
// newest first, at most MaxRecentAccounts, separated by single spaces
// ("Accounts=ann@pop.example.com bob@mail.example.net:995"). An account that holds a blank
// (any character of code 32 or below) is not kept: it could not be told apart from two. An
// account is kept once a clean with it has been logged in (the server has counted the mailbox),
// so that a mistyped one never joins the list. "LastPOP" is a separate key and stays as the
// window writes it when it closes.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace plsr::settings {

inline constexpr int MaxRecentAccounts = 10;

// The accounts in a value of "Accounts": blanks of any length separate them, repeats after the
// first are dropped, and only the first MaxRecentAccounts count.
QStringList recentAccountsFrom(QStringView value);

// The value that reads back as accounts. The oldest are left out while the value would be longer
// than the 1023 characters a value is read back with, so that no account is ever cut.
QString recentAccountsValue(const QStringList& accounts);

// accounts with account (trimmed) in front, any earlier place of it dropped, and the oldest
// beyond MaxRecentAccounts left out. An empty account, or one that holds a blank, leaves
// accounts as they are.
QStringList withRecentAccount(QStringList accounts, const QString& account);

// Puts account in front of the "Accounts" of the settings file at iniPath, in one replacement of
// the file; nothing is written when that changes nothing. Throws EIniFileException when the file
// cannot be written.
void rememberAccount(const QString& iniPath, const QString& account);

} // namespace plsr::settings
