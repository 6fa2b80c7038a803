#pragma once
// "&Remember Password": a password the server accepted is kept in the desktop's keyring under
// the account, filled into the password field when that account is typed again, and forgotten
// when the server refuses it ("Invalid password") in the first session of a clean, or when the
// option is turned off while the account is in the field. It is written once the clean is over,
// and a keyring that refuses it is told once: "The password could not be kept in the keyring." Stored
// passwords of other accounts stay in the keyring until one of these happens to them, and are not filled in
// while the option is off. Without a keyring the item is greyed, with the reason as its tooltip. Nothing here
// writes a password anywhere else.

#include "clean/CleanOutcome.h"
#include "platform/core/SecretStore.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;

namespace plsr {

class PasswordRecall : public QObject {
public:
    // The item, the account field and the password field of the window, which outlives this.
    PasswordRecall(QAction* item, QLineEdit* account, QLineEdit* password);

    // Until a store is given the item is greyed: the keyring has not answered yet.
    void setStore(std::shared_ptr<SecretStore> store);
    const std::shared_ptr<SecretStore>& store() const { return store_; }

    bool checked() const;
    void setChecked(bool checked); // from the settings file
    void toggle();                 // the item chosen

    // The clean of `account` (as typed) starts: `credential` is what will give the password; the
    // one it gives last, as PASS goes out, is the one kept if the server accepts it.
    std::function<QString()> watch(const QString& account, std::function<QString()> credential);
    void passwordAccepted();
    void cleanEnded(const CleanOutcome& outcome);
    // Shows the box of a password the keyring would not keep.
    std::function<void(const QString& text)> tell;

private:
    bool active() const;
    void accountTyped();
    void fillFrom(const QString& account, const std::optional<QString>& secret);

    QAction* item_;
    QLineEdit* account_;
    QLineEdit* password_;
    std::shared_ptr<SecretStore> store_;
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
