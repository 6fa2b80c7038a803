#pragma once
// The settings window ("Program, Settings..."): the keys of plsr.ini that a clean only reads,
// the client ids of the built-in OAuth2 providers and the recent accounts, shown as the file
// holds them and written back, all at once, by OK. Cancel, Esc and the title bar's close button
// write nothing. The groups scroll inside a window that fits the screen; the file it writes and
// the buttons stay in view below them.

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
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace plsr {

class TAccountsEditor;

class TSettingsForm : public QDialog {
    Q_OBJECT

public:
    // The values read from the settings file, written to iniPath by OK: only those changed here.
    TSettingsForm(const QString& iniPath, const settings::SettingsValues& read, QWidget* owner = nullptr);

    QScrollArea* scroller;
    // The groups, top to bottom, inside scroller: a group added here scrolls with the others.
    QVBoxLayout* groups;
    QComboBox* cbProtocol;
    QComboBox* cbSecurity;
    QLabel* lblPlainText; // what the security chosen does, and what a password risks with it
    QLineEdit* eCAFile;
    QPushButton* btnCAFile;
    QCheckBox* cbPipelining;
    QCheckBox* cbRounds;
    QSpinBox* seBatchSize;
    QCheckBox* cbDownload;
    QLineEdit* eDeletionLog;
    QPushButton* btnDeletionLog;
    QLineEdit* eGoogleClientId;
    QLineEdit* eGoogleClientSecret;
    QLineEdit* eMicrosoftClientId;
    QListWidget* lbAccounts;
    QPushButton* btnForget;
    TAccountsEditor* namedAccounts;
    QLineEdit* eSettingsFile; // the file OK writes, read-only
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createComponents();
    // As tall as its content, or as the screen when that is less, and wholly on the screen.
    void fitToScreen();
    void showValues(const settings::SettingsValues& values);
    // Whether path may be the CA file; says why not in a box.
    bool acceptableCaFile(const QString& path);

    QString iniPath_;
    settings::SettingsValues read_;
    bool fitted_ = false;
};

// The words under the security choice: what it does, and what a password risks with it.
QString securityExplanation(SecurityMode mode);

} // namespace plsr
