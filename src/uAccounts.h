#pragma once
// The named accounts of plsr.ini in the window: the editor the settings window hosts (a list with
// Add, Edit and Remove; written by the settings window's OK with the rest, never before), the form
// of one account, and the main window's choice of one under "Program, Account".
//
// The form shows what a section says: its account, where its secret comes from (never a password:
// the file holds none), its protocol and security, its rules and whether it asks first. The other settings of
// the section (CA file, rounds, batches, deletion log) are kept as the file has them.

#include "settings/NamedAccounts.h"

#include <QDialog>
#include <QGroupBox>
#include <QObject>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;

namespace plsr {

struct CleanRequest;

class TAccountForm : public QDialog {
    Q_OBJECT

public:
    // takenNames: those of the other accounts, which this one may not take.
    TAccountForm(const settings::NamedAccount& account, QStringList takenNames, QWidget* owner = nullptr);

    QLineEdit* eName;
    QLineEdit* eAccount;
    QComboBox* cbSecret;
    QLineEdit* eSecret; // the command, the file or the credential's name
    QComboBox* cbProtocol;
    QComboBox* cbSecurity;
    QSpinBox* seOlderThan; // -1: no rule
    QLineEdit* eLargerThan;
    QLineEdit* eFrom;
    QLineEdit* eSubject;
    QSpinBox* seKeepNewest; // -1: no rule
    QCheckBox* cbConfirm;

    // The account as the form shows it now.
    settings::NamedAccount account() const;
    // Why OK cannot take it; empty when it can.
    QString problem() const;

    void cbSecretChange();
    void btnOKClick();

private:
    settings::NamedAccount read_;
    QStringList taken_;
};

class TAccountsEditor : public QGroupBox {
    Q_OBJECT

public:
    // The accounts of the settings file at iniPath, as it reads now.
    explicit TAccountsEditor(const QString& iniPath, QWidget* parent = nullptr);

    QListWidget* lbNamedAccounts;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnRemove;

    // Opens the form on an account; nothing when it is cancelled. Tests answer in its place.
    std::function<std::optional<settings::NamedAccount>(const settings::NamedAccount& account,
                                                        const QStringList& takenNames)>
        editAccount;

    const QList<settings::NamedAccount>& accounts() const { return accounts_; }
    // Writes what changed since the file was read. Throws EIniFileException.
    void save(const QString& iniPath) const;

    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();

private:
    void showAccounts(int current);
    QStringList namesBut(int row) const;

    QList<settings::NamedAccount> read_;
    QList<settings::NamedAccount> accounts_;
    StandingSettings defaults_; // a new account's: those of section "settings"
};

// "Program, Account": the named accounts of the settings file, read again each time the menu
// opens. Choosing one puts its account in the account field; while the field holds it, a clean
// runs with the account's settings. An account with rules is not cleaned from the button, which
// deletes everything: the clean is refused with a box that says where its rules apply.
class AccountPicker : public QObject {
    Q_OBJECT

public:
    // iniPath gives the file to read when the menu opens; setAccount fills the account field.
    AccountPicker(QMenu* menu, std::function<QString()> iniPath, std::function<QString()> accountText,
                  std::function<void(const QString&)> setAccount, QObject* parent = nullptr);

    // The account chosen, while the field still holds it.
    std::optional<settings::NamedAccount> picked() const;
    void pick(const settings::NamedAccount& account);
    // Gives the request the chosen account's settings; false (after the box) when the button
    // must not clean it.
    bool applyTo(CleanRequest& request, QWidget* boxParent) const;

private:
    void fill();

    QMenu* menu_;
    std::function<QString()> iniPath_;
    std::function<QString()> accountText_;
    std::function<void(const QString&)> setAccount_;
    std::optional<settings::NamedAccount> picked_;
};

} // namespace plsr
