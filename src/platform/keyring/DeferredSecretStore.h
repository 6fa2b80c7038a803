#pragma once
// The keyring, asked for only when a secret is first read, written or removed: reading the
// keyring may make the desktop prompt (for the password of a keyring it must first create, or to
// unlock it), so a program that remembers no password and signs in to no provider never asks it.
// Until then, whether a keyring is there is judged from the session bus alone (the services that
// could answer), which prompts for nothing. Calls made before the keyring has answered wait, and
// are answered in order, by the store chosen (SecretStoreChoice.h).

#include "platform/keyring/SecretStoreChoice.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace plsr {

class DeferredSecretStore final : public SecretStore {
public:
    using Choose = std::function<void(StoreChosen done)>;
    // `choose` makes the choice (the program's: chooseSecretStore); `mayPersist` says, before it,
    // whether a keyring could answer, and `why` why not.
    DeferredSecretStore(Choose choose, bool mayPersist, QString why);
    // The program's: the session bus tells whether a keyring could answer.
    static std::shared_ptr<DeferredSecretStore> forThisDesktop();

    bool persistent() const override { return chosen_ ? chosen_->persistent() : mayPersist_; }
    QString whyNotPersistent() const override { return chosen_ ? chosen_->whyNotPersistent() : why_; }
    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    void remove(const QString& key, WriteDone done) override;

    // Told once the keyring has answered, when persistent() may have changed.
    std::function<void()> chosen;

private:
    void whenChosen(std::function<void(SecretStore&)> call);

    Choose choose_;
    bool mayPersist_;
    QString why_;
    std::unique_ptr<SecretStore> chosen_;
    bool choosing_ = false;
    std::deque<std::function<void(SecretStore&)>> waiting_;
    QObject answers_; // a choice that comes after this store is gone is dropped
};

} // namespace plsr
