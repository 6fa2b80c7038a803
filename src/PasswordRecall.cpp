#include "PasswordRecall.h"

#include "clean/BoxTexts.h"
#include "platform/core/TextRules.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>

namespace plsr {

namespace {

const QString NotYetAnswered = QStringLiteral("Looking for the desktop's keyring");

void ignoreAnswer(bool) {}

} // namespace

PasswordRecall::PasswordRecall(QAction* item, QLineEdit* account, QLineEdit* password)
    : QObject(item), item_(item), account_(account), password_(password) {
    item_->setEnabled(false);
    item_->setToolTip(NotYetAnswered);
    connect(account_, &QLineEdit::textChanged, this, [this] { accountTyped(); });
    // Only what the user types: a password filled in is theirs to change, and is no longer ours.
    connect(password_, &QLineEdit::textEdited, this, [this] { filledFor_.clear(); });
}

void PasswordRecall::setStore(std::shared_ptr<SecretStore> store) {
    store_ = std::move(store);
    const bool usable = store_ && store_->persistent();
    item_->setEnabled(usable);
    item_->setToolTip(usable ? QString() : store_ ? store_->whyNotPersistent() : NotYetAnswered);
    accountTyped();
}

bool PasswordRecall::checked() const {
    return item_->isChecked();
}

void PasswordRecall::setChecked(bool checked) {
    item_->setChecked(checked);
    accountTyped();
}

void PasswordRecall::toggle() {
    if (!item_->isEnabled())
        return;
    item_->setChecked(!item_->isChecked());
    if (item_->isChecked())
        return accountTyped();
    const QString account = trimmed(account_->text());
    if (!account.isEmpty())
        store_->remove(account, ignoreAnswer);
}

bool PasswordRecall::active() const {
    return item_->isChecked() && store_ && store_->persistent();
}

void PasswordRecall::accountTyped() {
    const QString account = trimmed(account_->text());
    // A password filled in for another account must not be sent with this one.
    if (!filledFor_.isEmpty() && filledFor_ != account) {
        filledFor_.clear();
        password_->clear();
    }
    if (!active() || account.isEmpty() || filledFor_ == account)
        return;
    store_->read(account, [self = QPointer<PasswordRecall>(this), account](std::optional<QString> secret) {
        if (self)
            self->fillFrom(account, secret);
    });
}

void PasswordRecall::fillFrom(const QString& account, const std::optional<QString>& secret) {
    // The answer may come after the user has typed on: a password typed is never overwritten,
    // and an answer for an account no longer in the field is dropped.
    if (!secret || secret->isEmpty() || !active() || trimmed(account_->text()) != account)
        return;
    if (!password_->text().isEmpty() && filledFor_ != account)
        return;
    password_->setText(*secret);
    filledFor_ = account;
}

std::function<QString()> PasswordRecall::watch(const QString& account, std::function<QString()> credential) {
    cleanAccount_ = trimmed(account);
    given_.clear();
    accepted_.clear();
    return [self = QPointer<PasswordRecall>(this), credential = std::move(credential)] {
        QString password = credential();
        if (self)
            self->given_ = trimmed(password);
        return password;
    };
}

void PasswordRecall::passwordAccepted() {
    // A clean in rounds logs in once a session: the first accepted password is the one kept.
    if (accepted_.isEmpty())
        accepted_ = given_;
}

void PasswordRecall::cleanEnded(const CleanOutcome& outcome) {
    // A refused password goes whether or not the option is on: it is known to be wrong. Refused
    // in a later session of the clean (a check, a batch), after the first session took it, it is
    // the server that changed its mind, not the password that is wrong.
    if (outcome.end == CleanEnd::PasswordRefused && accepted_.isEmpty() && store_ &&
        !cleanAccount_.isEmpty()) {
        store_->remove(cleanAccount_, ignoreAnswer);
        if (filledFor_ == cleanAccount_)
            filledFor_.clear();
    }
    // Kept once the clean is over, not as the login is accepted: a keyring that must first be
    // created prompts for its own password, and that prompt must not cover the clean's question.
    if (!accepted_.isEmpty() && active() && !cleanAccount_.isEmpty()) {
        store_->write(cleanAccount_, accepted_, [self = QPointer<PasswordRecall>(this)](bool kept) {
            if (self && !kept && !self->toldNotKept_) {
                self->toldNotKept_ = true;
                if (self->tell)
                    self->tell(box::PasswordNotKept.toString());
            }
        });
    }
    given_.clear();
    accepted_.clear();
}

} // namespace plsr
