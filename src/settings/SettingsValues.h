#pragma once
// What the settings window shows and changes: the keys of plsr.ini that a clean only reads, the
// recent accounts, and the client ids of the built-in OAuth2 providers (section
// "OAuth2 <host>", key "ClientId"). Read by the same code as a clean reads them, so that the
// window shows what the next clean will use; written in one replacement of the file.

#include "clean/StandingSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plsr {

class TIniFile;

namespace settings {

// The settings of section "settings" that shape a clean, and the window's own.
struct SettingsValues : StandingSettings {
    QString googleClientId;
    QString googleClientSecret;
    QString microsoftClientId;
    QStringList accounts; // newest first

    bool operator==(const SettingsValues&) const = default;
};

SettingsValues readSettingsValues(const TIniFile& ini);

// file with each value that differs between before and after set to after's, and nothing else
// changed: a value the window did not change keeps its line as written, whatever spelling of
// it the clean reads, and a section that none of the changes needs is not added.
QByteArray withSettingsValues(const QByteArray& file, const SettingsValues& before,
                              const SettingsValues& after);

// The same for the settings file at path, in one replacement of the whole file; nothing is
// written when before and after agree. Throws EIniFileException when the file cannot be read or
// replaced, leaving it as it was.
void writeSettingsValues(const QString& path, const SettingsValues& before, const SettingsValues& after);

} // namespace settings
} // namespace plsr
