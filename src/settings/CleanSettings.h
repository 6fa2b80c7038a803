#pragma once
// The settings a clean runs with, as every front end reads them from plsr.ini: "Port",
// "Security", "Protocol", "CAFile", "Pipelining", "Rounds", "Download" and "BatchSize" in section "settings".
// Reading never writes.
//   Port        1 to 65535; anything else, or a value that is no integer, gives 110
//   Security    "auto", "tls", "starttls" or "none"; any other word, or none, gives auto
//   Protocol    "auto", "pop3" or "imap"; any other word, or none, gives auto
//   CAFile      a path as written (empty: none)
//   Pipelining  "off", or auto for anything else
//   Rounds      "off", or auto for anything else: check the mailbox after QUIT, delete what is left
//   Download    1: RETR before each DELE; anything else gives 0
//   BatchSize   the most DELE a session sends; 0, a negative number or no integer: no limit
// and "DeletionLog", where a clean of this program is recorded:
//   DeletionLog a path as written: the file a line is appended to for each deleted message (empty: none)
// The words are matched without regard to the case of A to Z.

#include "clean/CleanState.h"
#include "clean/StandingSettings.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace plsr {

class TIniFile;

// The one reader of the security word, for the settings file and the command line alike:
// "auto", "tls", "starttls" or "none", A to Z in any case; nothing for any other text (blanks
// around the word included: the settings file trims its values, the command line takes the word
// as typed).
std::optional<SecurityMode> securityModeNamed(QStringView word);
// The word that names mode, as securityModeNamed reads it.
QString securityWord(SecurityMode mode);
PipeliningMode pipeliningModeFrom(QStringView word);
RoundsMode roundsModeFrom(QStringView word);

// The settings of section (section "settings", or a named account's), by the rules above; a key
// the section lacks takes the value of section "settings".
StandingSettings readStandingSettings(const TIniFile& ini, const QString& section);

// The keys of settings with their values as written, in the order a new section lists them; read
// back by readStandingSettings, they give settings again.
QList<std::pair<QString, QString>> standingSettingsKeys(const StandingSettings& settings);

// Sets POPPort, Security, CAFile, Pipelining, Rounds, Download, BatchSize and DeletionLog of state
// from ini.
void readCleanSettings(const TIniFile& ini, CleanState& state);

// The same from the file at iniPath; a missing or unreadable file gives the defaults.
void loadCleanSettings(const QString& iniPath, CleanState& state);

} // namespace plsr
