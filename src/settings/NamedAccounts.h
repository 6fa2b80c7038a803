#pragma once
// Named accounts: a section "[account NAME]" of plsr.ini for each mailbox cleaned by name, from
// plsr-clean (--account NAME, --all), a timer, or the window's choice of account. A section holds
//   Account          user@host[:port], as the account field takes it
//   Security, CAFile, Pipelining, Rounds, Download, BatchSize, DeletionLog
//                    as in section "settings", whose values apply to the keys a section lacks
//   the credential, one of:
//     PasswordCommand  a command whose first line of output is the password
//     PasswordFile     a file whose first line is the password
//     Credential       the name of a systemd credential (LoadCredential= in the unit), read
//                      from $CREDENTIALS_DIRECTORY
//     Keyring=yes      the password the window remembered in the desktop's keyring
//     TokenCommand     a command that prints an OAuth2 access token
//     OAuth2=yes       an OAuth2 sign-in for the account's host (a refresh token kept in the
//                      keyring makes it unattended)
//   and none: the password is asked on the terminal
//   its standing rules, as plsr-clean's filters take them (none: every message):
//     OlderThan (days), LargerThan (100K, 5M...), From, Subject, KeepNewest
//   Confirm=no       deletes without asking, where no one could be asked (a timer)
// A section with a Password key is refused: a password is never kept in the file. So is one whose
// rule or credential cannot be read, rather than cleaned by a rule it does not say. "all" names
// every account at once and cannot be the name of one.

#include "clean/MessageFilter.h"
#include "clean/StandingSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace plsr {

class TIniFile;

namespace settings {

inline const QString AccountSectionPrefix = QStringLiteral("account ");
inline const QString AllAccounts = QStringLiteral("all");

enum class CredentialSource {
    Ask,             // on the terminal, when there is one
    PasswordCommand, // credentialText: the command
    PasswordFile,    // credentialText: the file
    Credential,      // credentialText: the systemd credential's name
    Keyring,
    TokenCommand, // credentialText: the command
    OAuth2,
};

struct NamedAccount {
    QString name;
    QString account; // user@host[:port]
    CredentialSource credential = CredentialSource::Ask;
    QString credentialText;
    StandingSettings settings;
    MessageFilter rules;
    bool confirm = true; // false: Confirm=no
    // Why the section cannot be cleaned as it stands; empty when it can.
    QString problem;

    bool operator==(const NamedAccount& other) const;
};

// The names of the accounts in the file, in its order.
QStringList namedAccountNames(const TIniFile& ini);
// The account of that name (its section matched without regard to the case of A to Z); problem
// says so when there is none.
NamedAccount readNamedAccount(const TIniFile& ini, const QString& name);

// Why a name cannot be an account's; empty when it can be.
QString namedAccountNameProblem(const QString& name);

// file with the accounts of before that after lacks removed, and those of after that differ from
// before's written anew (as whole sections, at the end of the file); every other line kept. A
// setting equal to shared's (those of section "settings") is not written: the account keeps
// taking it from there.
QByteArray withNamedAccounts(const QByteArray& file, const QList<NamedAccount>& before,
                             const QList<NamedAccount>& after, const StandingSettings& shared);
// The same for the settings file at path, in one replacement; nothing is written when before and
// after agree. Throws EIniFileException when the file cannot be read or replaced.
void writeNamedAccounts(const QString& path, const QList<NamedAccount>& before,
                        const QList<NamedAccount>& after);

} // namespace settings
} // namespace plsr
