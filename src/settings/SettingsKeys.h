#pragma once
// The names in plsr.ini, in one place for every reader and writer of the file.

#include <QString>

namespace plsr::settings {

inline const QString FileName = QStringLiteral("plsr.ini");
inline const QString Section = QStringLiteral("settings");

// Written by the window.
inline const QString KeyNeedConfirm = QStringLiteral("NeedConfirm");
// "&Remember Password"; written once it has been turned on (a file without it reads as off).
inline const QString KeyRememberPassword = QStringLiteral("RememberPassword");
inline const QString KeyPort = QStringLiteral("Port");
inline const QString KeyLastPOP = QStringLiteral("LastPOP");
// Written by the window's settings window only; every other reader leaves them as they are.
inline const QString KeySecurity = QStringLiteral("Security");
inline const QString KeyProtocol = QStringLiteral("Protocol");
inline const QString KeyCAFile = QStringLiteral("CAFile");
inline const QString KeyPipelining = QStringLiteral("Pipelining");
inline const QString KeyRounds = QStringLiteral("Rounds");
inline const QString KeyDownload = QStringLiteral("Download");
inline const QString KeyBatchSize = QStringLiteral("BatchSize");
inline const QString KeyDeletionLog = QStringLiteral("DeletionLog");
// The recent accounts, newest first (RecentAccounts.h).
inline const QString KeyAccounts = QStringLiteral("Accounts");

// A built-in OAuth2 provider's settings live in a section of their own, named by its POP3 host.
inline const QString OAuth2SectionPrefix = QStringLiteral("OAuth2 ");
inline const QString KeyClientId = QStringLiteral("ClientId");
inline const QString KeyClientSecret = QStringLiteral("ClientSecret"); // Google asks for one
inline const QString GoogleHost = QStringLiteral("pop.gmail.com");
inline const QString MicrosoftHost = QStringLiteral("outlook.office365.com");
inline QString oauth2Section(const QString& host) {
    return OAuth2SectionPrefix + host;
}

inline constexpr qint32 DefaultPort = 110;

} // namespace plsr::settings
