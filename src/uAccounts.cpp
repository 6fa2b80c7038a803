/*
 * Edits the named accounts of an ini file and lets the main window choose one for a clean. The
 * editor reads the file when it is built, works on a list in memory and opens the form through
 * editAccount to add or change an entry. The form closes with OK only once its own checks pass,
 * and the file stays untouched until save(). The picker shares no state with the editor: it reads
 * the file itself whenever its menu opens, so saved changes show up there. Its choice counts only
 * while the account field still matches, and applyTo() asks for it before a clean.
 */
#include "uAccounts.h"

#include "clean/CleanRequest.h"
#include "clean/StandingSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBoxes.h"
#include "settings/CleanSettings.h"
#include "settings/SettingsKeys.h"
#include "uProtocolChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace plsr {

namespace {

using settings::CredentialSource;
using settings::NamedAccount;

// Hands the widget back with its own type, so creating, naming and storing it fit in one
// expression.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// One row of the password box; takesText says whether the source needs the text of eSecret beside
// it.
struct SecretChoice {
    CredentialSource source;
    const char* caption;
    bool takesText;
};

// The form adds these to cbSecret in this order, and cbSecretChange() uses the row of the box as
// an index here, so the two orders must stay the same. The captions also end up in an error text:
// "The password file is missing."
const QList<SecretChoice>& secretChoices() {
    static const QList<SecretChoice> choices{
        {CredentialSource::Ask, "asked when it runs", false},
        {CredentialSource::PasswordCommand, "password command", true},
        {CredentialSource::PasswordFile, "password file", true},
        {CredentialSource::Credential, "systemd credential", true},
        {CredentialSource::Keyring, "the keyring (Remember Password)", false},
        {CredentialSource::TokenCommand, "OAuth2 token command", true},
        {CredentialSource::OAuth2, "OAuth2 sign-in", false},
    };
    return choices;
}

// The lowest value, -1, stands for the absent rule and is shown as "no rule", without any suffix.
// 0 is an ordinary value, so it makes a rule.
QSpinBox* ruleCount(const char* name) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(-1, std::numeric_limits<qint32>::max());
    spin->setSpecialValueText(QStringLiteral("no rule"));
    return spin;
}

// Shared by the editor's list and the picker's menu. Both texts are put in by one arg() call, so a
// name that itself holds "%2" is not filled in a second time.
QString listed(const NamedAccount& a) {
    return a.problem.isEmpty() ? QStringLiteral("%1 (%2)").arg(a.name, a.account)
                               : QStringLiteral("%1 (cannot be used: %2)").arg(a.name, a.problem);
}

bool hasRules(const NamedAccount& a) {
    return !a.rules.empty();
}

} // namespace

// ---- one account

TAccountForm::TAccountForm(const NamedAccount& account, QStringList takenNames, QWidget* owner)
    : QDialog(owner), read_(account), taken_(std::move(takenNames)) {
    setObjectName(QStringLiteral("AccountForm"));
    setWindowTitle(QStringLiteral("Named Account"));
    eName = named(new QLineEdit(account.name), "eName");
    eAccount = named(new QLineEdit(account.account), "eAccount");
    eAccount->setPlaceholderText(QStringLiteral("user@host[:port]"));
    cbSecret = named(new QComboBox, "cbSecret");
    for (const SecretChoice& c : secretChoices())
        cbSecret->addItem(QString::fromLatin1(c.caption), static_cast<int>(c.source));
    // The items carry the enum value as their data, so the row is found by value here and
    // account() reads the same data back.
    cbSecret->setCurrentIndex(cbSecret->findData(static_cast<int>(account.credential)));
    eSecret = named(new QLineEdit(account.credentialText), "eSecret");
    // This field's row in the layout has an empty label, so its name has to be given here.
    eSecret->setAccessibleName(QStringLiteral("Command, file or credential name"));
    // Connected only after the first index is set and eSecret exists, because the slot uses
    // eSecret. The call at the end of the constructor then sets the first enabled state.
    connect(cbSecret, &QComboBox::currentIndexChanged, this, [this] { cbSecretChange(); });
    cbProtocol = protocolChoice(account.settings.protocol);
    cbSecurity = named(new QComboBox, "cbSecurity");
    for (const SecurityMode mode :
         {SecurityMode::Auto, SecurityMode::Tls, SecurityMode::StartTls, SecurityMode::None})
        cbSecurity->addItem(securityWord(mode), static_cast<int>(mode));
    cbSecurity->setCurrentIndex(cbSecurity->findData(static_cast<int>(account.settings.security)));
    seOlderThan = ruleCount("seOlderThan");
    seOlderThan->setSuffix(QStringLiteral(" days"));
    seOlderThan->setValue(account.rules.olderThanDays.value_or(-1));
    eLargerThan = named(
        new QLineEdit(account.rules.largerThan ? QString::number(*account.rules.largerThan) : QString()),
        "eLargerThan");
    eLargerThan->setPlaceholderText(QStringLiteral("no rule; 500000, 100K, 5M, 1G"));
    eFrom = named(new QLineEdit(account.rules.fromContains), "eFrom");
    eSubject = named(new QLineEdit(account.rules.subjectContains), "eSubject");
    seKeepNewest = ruleCount("seKeepNewest");
    seKeepNewest->setValue(account.rules.keepNewest.value_or(-1));
    cbConfirm =
        named(new QCheckBox(QStringLiteral("As&k before deleting (a timer cannot answer)")), "cbConfirm");
    cbConfirm->setChecked(account.confirm);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), eName);
    form->addRow(QStringLiteral("&Account:"), eAccount);
    form->addRow(QStringLiteral("&Password:"), cbSecret);
    form->addRow(QString(), eSecret);
    form->addRow(QStringLiteral("P&rotocol:"), cbProtocol);
    form->addRow(QStringLiteral("S&ecurity:"), cbSecurity);
    form->addRow(QStringLiteral("&Older than:"), seOlderThan);
    form->addRow(QStringLiteral("&Larger than:"), eLargerThan);
    form->addRow(QStringLiteral("&From holds:"), eFrom);
    form->addRow(QStringLiteral("S&ubject holds:"), eSubject);
    form->addRow(QStringLiteral("Keep the ne&west:"), seKeepNewest);
    form->addRow(cbConfirm);
    auto* buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { btnOKClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    cbSecretChange();
}

// Only enables or disables the field. Its text stays, so going from a command to "asked when it
// runs" and back loses nothing typed.
void TAccountForm::cbSecretChange() {
    handled([&] {
        const int index = cbSecret->currentIndex();
        eSecret->setEnabled(index >= 0 && secretChoices()[index].takesText);
    });
}

NamedAccount TAccountForm::account() const {
    NamedAccount a = read_; // the settings the form does not show stay as the file has them
    // The old complaint was about the section as it was read; what the form holds now is judged by
    // problem().
    a.problem.clear();
    a.name = trimmed(eName->text());
    a.account = trimmed(eAccount->text());
    a.credential = static_cast<CredentialSource>(cbSecret->currentData().toInt());
    // A disabled field may still hold text from another source, which must not go along with this
    // one.
    a.credentialText = eSecret->isEnabled() ? trimmed(eSecret->text()) : QString();
    a.settings.protocol = chosenProtocol(cbProtocol);
    a.settings.security = static_cast<SecurityMode>(cbSecurity->currentData().toInt());
    // The reverse of value_or(-1) in the constructor: -1 gives no rule, 0 gives a rule of 0 and 30
    // a rule of 30.
    const auto rule = [](const QSpinBox* spin) {
        return spin->value() < 0 ? std::nullopt : std::optional<qint32>(spin->value());
    };
    a.rules.olderThanDays = rule(seOlderThan);
    a.rules.keepNewest = rule(seKeepNewest);
    const QString size = trimmed(eLargerThan->text());
    // An unreadable size comes out like an empty one, as no rule. problem() tells them apart by
    // looking at the field's text again.
    a.rules.largerThan = size.isEmpty() ? std::nullopt : parseSize(size);
    // The two text rules are taken as typed, spaces at the ends included, unlike the trimmed
    // fields above.
    a.rules.fromContains = eFrom->text();
    a.rules.subjectContains = eSubject->text();
    a.confirm = cbConfirm->isChecked();
    return a;
}

// Tests what account() would return, so the names compared are already trimmed, and reports the
// first fault found.
QString TAccountForm::problem() const {
    const NamedAccount a = account();
    if (const QString why = settings::namedAccountNameProblem(a.name); !why.isEmpty())
        return why;
    // Case does not count: "Work" is refused beside "work". The editor leaves the account's own
    // old name out of the list, so keeping it or changing only its case passes.
    if (taken_.contains(a.name, Qt::CaseInsensitive))
        return QStringLiteral("There is an account named %1 already.").arg(a.name);
    if (a.account.isEmpty())
        return QStringLiteral("The account (user@host) is missing.");
    if (eSecret->isEnabled() && a.credentialText.isEmpty())
        return QStringLiteral("The %1 is missing.").arg(cbSecret->currentText());
    if (!trimmed(eLargerThan->text()).isEmpty() && !a.rules.largerThan)
        return QStringLiteral("Larger than takes a size such as 500000, 100K, 5M or 1G.");
    return QString();
}

void TAccountForm::btnOKClick() {
    handled([&] {
        const QString why = problem();
        if (!why.isEmpty()) {
            showErrorBox(why, this);
            return;
        }
        accept();
    });
}

// ---- the list

TAccountsEditor::TAccountsEditor(const QString& iniPath, QWidget* parent)
    : QGroupBox(QStringLiteral("&Named accounts"), parent) {
    setObjectName(QStringLiteral("gbNamedAccounts"));
    const TIniFile ini(iniPath);
    for (const QString& name : settings::namedAccountNames(ini))
        read_ << settings::readNamedAccount(ini, name);
    // read_ stays as the file had it, for save() to compare with; all editing goes to accounts_.
    accounts_ = read_;
    defaults_ = readStandingSettings(ini, settings::Section);
    editAccount = [this](const NamedAccount& account,
                         const QStringList& taken) -> std::optional<NamedAccount> {
        TAccountForm form(account, taken, this);
        if (form.exec() != QDialog::Accepted)
            return std::nullopt;
        return form.account();
    };

    lbNamedAccounts = named(new QListWidget, "lbNamedAccounts");
    lbNamedAccounts->setAccessibleName(QStringLiteral("Named accounts"));
    btnAdd = named(new QPushButton(QStringLiteral("Add Accoun&t...")), "btnAdd");
    btnEdit = named(new QPushButton(QStringLiteral("Ed&it...")), "btnEdit");
    btnRemove = named(new QPushButton(QStringLiteral("Remo&ve")), "btnRemove");
    btnEdit->setAccessibleName(QStringLiteral("Edit the named account"));
    btnRemove->setAccessibleName(QStringLiteral("Remove the named account"));
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(lbNamedAccounts, &QListWidget::itemActivated, this, [this] { btnEditClick(); });
    // Row -1 means that nothing is current, and then there is nothing to edit or remove.
    connect(lbNamedAccounts, &QListWidget::currentRowChanged, this, [this](int row) {
        btnEdit->setEnabled(row >= 0);
        btnRemove->setEnabled(row >= 0);
    });
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lbNamedAccounts);
    auto* column = new QVBoxLayout;
    column->addWidget(btnAdd);
    column->addWidget(btnEdit);
    column->addWidget(btnRemove);
    column->addStretch();
    layout->addLayout(column);
    setFocusProxy(lbNamedAccounts);
    showAccounts(-1);
}

void TAccountsEditor::showAccounts(int current) {
    lbNamedAccounts->clear();
    for (const NamedAccount& a : accounts_)
        lbNamedAccounts->addItem(listed(a));
    lbNamedAccounts->setCurrentRow(current);
    // Set here as well, because the signal comes only when the row changes: on an empty list the
    // row is -1 before and after, and new buttons start enabled.
    btnEdit->setEnabled(current >= 0);
    btnRemove->setEnabled(current >= 0);
}

// Row -1 matches no entry, so a new account is checked against every name.
QStringList TAccountsEditor::namesBut(int row) const {
    QStringList names;
    for (int i = 0; i < accounts_.size(); ++i)
        if (i != row)
            names << accounts_[i].name;
    return names;
}

// A new account starts from the standing settings, so those the form does not show have values
// too.
void TAccountsEditor::btnAddClick() {
    handled([&] {
        NamedAccount fresh;
        fresh.settings = defaults_;
        const std::optional<NamedAccount> added = editAccount(fresh, namesBut(-1));
        if (!added)
            return;
        accounts_ << *added;
        showAccounts(static_cast<int>(accounts_.size()) - 1);
        lbNamedAccounts->setFocus();
    });
}

void TAccountsEditor::btnEditClick() {
    handled([&] {
        const int row = lbNamedAccounts->currentRow();
        if (row < 0)
            return;
        // The form works on a copy, and the entry is replaced only after OK; a cancelled edit
        // changes nothing.
        const std::optional<NamedAccount> edited = editAccount(accounts_[row], namesBut(row));
        if (!edited)
            return;
        accounts_[row] = *edited;
        showAccounts(row);
        lbNamedAccounts->setFocus();
    });
}

void TAccountsEditor::btnRemoveClick() {
    handled([&] {
        const int row = lbNamedAccounts->currentRow();
        if (row < 0)
            return;
        accounts_.removeAt(row);
        // The row stays where it was, or moves up if the last one went. Removing row 2 of three
        // gives min(2, 1) = 1; removing the only account gives min(0, -1) = -1, which selects
        // nothing and disables both buttons.
        showAccounts(std::min(row, static_cast<int>(accounts_.size()) - 1));
        lbNamedAccounts->setFocus();
    });
}

// Hands over both lists, since a removed or renamed account shows only against the list as it was
// read.
void TAccountsEditor::save(const QString& iniPath) const {
    settings::writeNamedAccounts(iniPath, read_, accounts_);
}

// ---- the main window's choice

AccountPicker::AccountPicker(QMenu* menu, std::function<QString()> iniPath,
                             std::function<QString()> accountText,
                             std::function<void(const QString&)> setAccount, QObject* parent)
    : QObject(parent), menu_(menu), iniPath_(std::move(iniPath)), accountText_(std::move(accountText)),
      setAccount_(std::move(setAccount)) {
    connect(menu_, &QMenu::aboutToShow, this, [this] { handled([&] { fill(); }); });
    // Filled once now too, so the menu has entries before it is first opened.
    fill();
}

void AccountPicker::fill() {
    menu_->clear();
    const TIniFile ini(iniPath_());
    const QStringList names = settings::namedAccountNames(ini);
    for (const QString& name : names) {
        const NamedAccount a = settings::readNamedAccount(ini, name);
        QAction* action = menu_->addAction(listed(a));
        action->setObjectName(QStringLiteral("mnAccount_") + name);
        // An account with a problem stays visible with its reason but cannot be chosen, so pick()
        // is not reached from it.
        action->setEnabled(a.problem.isEmpty());
        // The account is captured by value because the loop's own ends with each pass. A choice
        // therefore carries the settings as they were when the menu was filled.
        connect(action, &QAction::triggered, this, [this, a] { handled([&] { pick(a); }); });
    }
    if (names.isEmpty())
        menu_->addAction(QStringLiteral("none: add them in Program, Settings"))->setEnabled(false);
}

void AccountPicker::pick(const NamedAccount& account) {
    // Stored before the field is filled, so whatever asks picked() while the field changes already
    // meets the new account.
    picked_ = account;
    setAccount_(account.account);
}

// The match is tested at each call and the choice is not forgotten. After picking me@host, typing
// another account gives nothing, and typing me@host again brings its settings back.
std::optional<NamedAccount> AccountPicker::picked() const {
    if (picked_ && trimmed(accountText_()) == picked_->account)
        return picked_;
    return std::nullopt;
}

bool AccountPicker::applyTo(CleanRequest& request, QWidget* boxParent) const {
    const std::optional<NamedAccount> account = picked();
    // Without a choice in force the request stays as it is and the clean goes ahead.
    if (!account)
        return true;
    // The button empties the mailbox: an account whose rules keep messages must never meet it.
    if (hasRules(*account)) {
        showErrorBox(QStringLiteral("The account %1 deletes only what its rules choose: clean it with Select "
                                    "Messages, or with plsr-clean --account %1.")
                         .arg(account->name),
                     boxParent);
        return false;
    }
    // Only the settings are passed on here; the account's password source and its confirm mark are
    // not.
    applyStandingSettings(request, account->settings);
    return true;
}

} // namespace plsr
