#include "session/RememberedPassword.h"

#include "clean/BoxTexts.h"
#include "platform/core/TextRules.h"

#include <QPointer>

namespace plsr {

namespace {

void ignoreAnswer(bool) {}

} // namespace

RememberedPassword::RememberedPassword(PasswordFields& fields, CleanWindow& window, QObject* parent)
    : QObject(parent), fields_(fields), window_(window) {}

void RememberedPassword::setStore(std::shared_ptr<SecretStore> store) {
    store_ = std::move(store);
    accountChanged();
}

QString RememberedPassword::whyNotKeepable() const {
    if (!store_)
        return QStringLiteral("Looking for the desktop's keyring");
    return store_->persistent() ? QString() : store_->whyNotPersistent();
}

void RememberedPassword::setRemembering(bool on) {
    remembering_ = on;
    accountChanged();
}

void RememberedPassword::chosen(bool on) {
    remembering_ = on;
    if (on)
        return accountChanged();
    const QString account = trimmed(fields_.accountText());
    if (!account.isEmpty() && store_)
        store_->remove(account, ignoreAnswer);
}

void RememberedPassword::passwordTyped() {
    // A password filled in is the user's to change, and once changed no longer ours.
    filledFor_.clear();
}

void RememberedPassword::accountChanged() {
    const QString account = trimmed(fields_.accountText());
    // A password filled in for another account must not be sent with this one.
    if (!filledFor_.isEmpty() && filledFor_ != account) {
        filledFor_.clear();
        fields_.fillPassword(QString());
    }
    if (!active() || account.isEmpty() || filledFor_ == account)
        return;
    store_->read(account,
                 [self = QPointer<RememberedPassword>(this), account](std::optional<QString> secret) {
                     if (self)
                         self->fillFrom(account, secret);
                 });
}

void RememberedPassword::fillFrom(const QString& account, const std::optional<QString>& secret) {
    // The answer may come after the user has typed on: a password typed is never overwritten,
    // and an answer for an account no longer in the field is dropped.
    if (!secret || secret->isEmpty() || !active() || trimmed(fields_.accountText()) != account)
        return;
    if (!fields_.passwordText().isEmpty() && filledFor_ != account)
        return;
    fields_.fillPassword(*secret);
    filledFor_ = account;
}

void RememberedPassword::watch(CleanRequest& request) {
    if (request.credentialKind != CredentialKind::Password || !request.credential)
        return;
    cleanAccount_ = trimmed(request.account);
    given_.clear();
    accepted_.clear();
    request.credential = [self = QPointer<RememberedPassword>(this),
                          credential = std::move(request.credential)] {
        QString password = credential();
        if (self)
            self->given_ = trimmed(password);
        return password;
    };
}

void RememberedPassword::passwordAccepted() {
    // A clean in rounds logs in once a session: the first accepted password is the one kept.
    if (accepted_.isEmpty())
        accepted_ = given_;
}

void RememberedPassword::cleanEnded(const CleanOutcome& outcome) {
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
        store_->write(cleanAccount_, accepted_, [self = QPointer<RememberedPassword>(this)](bool kept) {
            if (self && !kept && !self->toldNotKept_) {
                self->toldNotKept_ = true;
                if (!self->closing_)
                    self->window_.showError(box::PasswordNotKept.toString());
            }
        });
    }
    cleanAccount_.clear();
    given_.clear();
    accepted_.clear();
}

} // namespace plsr
