#pragma once
// The settings window ("Program, Settings..."): the keys of plsr.ini that a clean only reads,
// the client ids of the built-in OAuth2 providers and the recent accounts, shown as the file
// holds them and written back, all at once, by OK. Cancel, Esc and the title bar's close button
// write nothing.

#include "settings/SettingsValues.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace plsr {

class TAccountsEditor;

class TSettingsForm : public QDialog {
    Q_OBJECT

public:
    // The values read from the settings file, written to iniPath by OK: only those changed here.
    TSettingsForm(const QString& iniPath, const settings::SettingsValues& read, QWidget* owner = nullptr);

    QComboBox* cbSecurity;
    QLabel* lblPlainText; // what a password risks with the security chosen
    QLineEdit* eCAFile;
    QPushButton* btnCAFile;
    QCheckBox* cbPipelining;
    QCheckBox* cbRounds;
    QSpinBox* seBatchSize;
    QCheckBox* cbDownload;
    QLineEdit* eDeletionLog;
    QPushButton* btnDeletionLog;
    QLineEdit* eGoogleClientId;
    QLineEdit* eMicrosoftClientId;
    QListWidget* lbAccounts;
    QPushButton* btnForget;
    TAccountsEditor* namedAccounts;
    QDialogButtonBox* buttons;

    // The file choosers, given what the field holds; an empty answer keeps the field. Tests put
    // their own answers here in place of the desktop's file dialog.
    std::function<QString(const QString& current)> chooseCaFile;
    std::function<QString(const QString& current)> chooseDeletionLog;

    // The values as the window shows them now.
    settings::SettingsValues values() const;

    // Handlers. None throws: each hands its failures to AppException.
    void cbSecurityChange();
    void btnCAFileClick();
    void btnDeletionLogClick();
    void btnForgetClick();
    void btnOKClick();

private:
    void createComponents();
    void showValues(const settings::SettingsValues& values);
    // Whether path may be the CA file; says why not in a box.
    bool acceptableCaFile(const QString& path);

    QString iniPath_;
    settings::SettingsValues read_;
};

// The words under the security choice: what a password risks with it.
QString plainTextWarning(SecurityMode mode);

} // namespace plsr
