#pragma once
// The names in plsr.ini, in one place for every reader and writer of the file.

#include <QString>

namespace plsr::settings {

inline const QString FileName = QStringLiteral("plsr.ini");
inline const QString Section = QStringLiteral("settings");

// Written by the window.
inline const QString KeyNeedConfirm = QStringLiteral("NeedConfirm");
inline const QString KeyPort = QStringLiteral("Port");
inline const QString KeyLastPOP = QStringLiteral("LastPOP");
// Read only: changed by editing the file.
inline const QString KeySecurity = QStringLiteral("Security");
inline const QString KeyCAFile = QStringLiteral("CAFile");
inline const QString KeyPipelining = QStringLiteral("Pipelining");
inline const QString KeyRounds = QStringLiteral("Rounds");
inline const QString KeyDownload = QStringLiteral("Download");
inline const QString KeyBatchSize = QStringLiteral("BatchSize");
inline const QString KeyDeletionLog = QStringLiteral("DeletionLog");

inline constexpr qint32 DefaultPort = 110;

} // namespace plsr::settings
