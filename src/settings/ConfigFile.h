#pragma once
// The settings file plsr.ini: created when missing, read when the main window is shown, written
// when it closes. Section "settings", keys "NeedConfirm", "Port", "LastPOP" (and "RememberPassword"
// once that option has been on) written by the window, and the keys of CleanSettings.h, which only
// the settings window writes (SettingsValues.h); "Accounts" (RecentAccounts.h) once a login is
// accepted. The password is never written: a remembered one is in the desktop's keyring.
//
// Where the file lives (findSettingsPlace in SettingsPlace.h, the rule plsr-clean reads by too):
// beside the program (programFolder + "plsr.ini") when that place can be written, and for an
// installed program (installedProgram) only when a plsr.ini is there already; otherwise in the
// user's configuration folder. A plsr.ini beside the program that is a symbolic link, or
// that cannot be read (larger than 1 MiB, for one), sends the writes to the user's file as a
// folder that cannot be written does; a link is never written through, and a dangling link,
// folder, FIFO or device of that name is left exactly as it is. A new file in the configuration
// folder starts as a copy of a readable plsr.ini beside the program (through a link too), so
// that settings shipped with an installed program still apply. When neither place can be
// written, an existing file is still read (configuration folder first) and the defaults apply
// to whatever it lacks: port 110, confirmation on, empty account. No message is ever shown for
// any of this.
//
// Use from the main window:
//   FormShow:  config.InitDisplay();            never throws
//   FormClose: try { config.SaveConfigFile(); } catch (const EIniFileException&) {}
//              then close the connection and let the close go on: a settings file that cannot
//              be written must not keep the window open.

#include "clean/CleanState.h"
#include "settings/SettingsWindow.h"

#include <QString>

namespace plsr {

class ConfigFile {
public:
    // programFolder is the folder of the program file; the window passes
    // QCoreApplication::applicationDirPath() + "/". A missing trailing "/" is added.
    ConfigFile(CleanState& state, SettingsWindow& window, QString programFolder);

    // Sets Step to 0 and AppFolder to the program folder, creates the file when it is missing,
    // then reads Port (outside 1..65535 gives 110) into POPPort with the other settings of
    // readCleanSettings, LastPOP into the account field, NeedConfirm into the check mark and
    // RememberPassword (off when missing) into the other, in that order.
    void InitDisplay();

    // Writes NeedConfirm=1, Port=110, LastPOP= to the chosen file, in that order. Throws
    // EIniFileException at the first write that fails (InitDisplay catches it and removes the
    // incomplete new file).
    void CreateConfigFile();

    // Writes NeedConfirm from the check mark, Port from POPPort, LastPOP from the account field as
    // it stands and RememberPassword when it is on or the file has it already, in that order. Throws EIniFileException ("Unable to write to " + the
    // full path) at the first write that fails; the later writes are skipped and the file keeps
    // the earlier, completed writes, each of them whole.
    void SaveConfigFile();

    // The file the last InitDisplay chose for writing; empty when no place could be written.
    QString settingsPath() const { return writePath_; }
    // The file the last InitDisplay read from; empty when there was none.
    QString readPath() const { return readPath_; }

    // The file the settings window writes: the one chosen for writing, looked for again when no
    // place could be written before; else the file beside the program, which a write then names
    // in its failure.
    QString fileForSettingsWindow();

private:
    QString programIni() const;
    bool useForWriting(const QString& path, const QString& seedFrom);
    void choosePlace();

    CleanState& state_;
    SettingsWindow& window_;
    QString programFolder_;
    QString writePath_;
    QString readPath_;
};

} // namespace plsr
