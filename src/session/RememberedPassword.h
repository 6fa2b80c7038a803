#pragma once
// "Remember Password", for every window that cleans with the password of the same fields (the
// main window and its Select window): a password the server accepted is kept in the secret store
// (the desktop's keyring) under the account, filled into the password field when that account is
// typed again, and forgotten when the server refuses it ("Invalid password") in the first session
// of a clean, or when the option is turned off while the account is in the field. It is written
// once the clean is over, and a keyring that refuses it is told once a run: "The password could
// not be kept in the keyring." Stored passwords of other accounts stay until one of these happens
// to them, and are not filled in while the option is off. Nothing here writes a password anywhere
// else. The front end brings its fields, the option's state, and the window that shows the box.

#include "clean/CleanOutcome.h"
#include "clean/CleanRequest.h"
#include "clean/CleanWindow.h"
#include "platform/core/SecretStore.h"

#include <QObject>
#include <QString>
#include <memory>

namespace plsr {

// The account and password fields the remembered password is read from and filled into.
class PasswordFields {
public:
    virtual ~PasswordFields() = default;
    virtual QString accountText() const = 0;
    virtual QString passwordText() const = 0;
    virtual void fillPassword(const QString& password) = 0; // empty clears the field
};

class RememberedPassword : public QObject {
public:
    // `fields` and `window` (where the box goes) outlive this.
    RememberedPassword(PasswordFields& fields, CleanWindow& window, QObject* parent = nullptr);

    // None until the program has learnt whether a keyring answers.
    void setStore(std::shared_ptr<SecretStore> store);
    const std::shared_ptr<SecretStore>& store() const { return store_; }
    // Whether a password could be kept beyond this run; when not, why, in words for a tooltip.
    bool keepable() const { return store_ && store_->persistent(); }
    QString whyNotKeepable() const;

    // The option as the settings file gives it.
    void setRemembering(bool on);
    // The user turned the option on or off: off forgets the account in the field.
    void chosen(bool on);

    // The front end's fields changed: the account (any way), the password (typed by the user).
    void accountChanged();
    void passwordTyped();

    // A clean of the request's account starts: the password it reads last, as PASS goes out, is
    // the one kept if the server accepts it. A request that signs in otherwise is left as it is.
    void watch(CleanRequest& request);
    void passwordAccepted();
    void cleanEnded(const CleanOutcome& outcome);
    // The window is going: a keyring's late refusal shows no box.
    void windowClosing() { closing_ = true; }

private:
    bool active() const { return remembering_ && keepable(); }
    void fillFrom(const QString& account, const std::optional<QString>& secret);

    PasswordFields& fields_;
    CleanWindow& window_;
    std::shared_ptr<SecretStore> store_;
    bool remembering_ = false;
    bool closing_ = false;
    // The password field holds what was filled in for this account, untouched since.
    QString filledFor_;
    // The clean under way: its account, the password last handed to it, and the one the server
    // accepted first (kept when the clean is over).
    QString cleanAccount_;
    QString given_;
    QString accepted_;
    // A write the keyring refused is told once a run, not at every clean.
    bool toldNotKept_ = false;
};

} // namespace plsr
