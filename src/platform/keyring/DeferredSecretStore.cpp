/*
 * Puts off choosing a secret store until the first read, write or removal. Those calls go through
 * whenChosen(), which queues them while the choice is under way and runs them in order once it is
 * made; later calls go directly to the chosen store.
 */
#include "platform/keyring/DeferredSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>

namespace plsr {

DeferredSecretStore::DeferredSecretStore(Choose choose, bool mayPersist, QString why)
    : choose_(std::move(choose)), mayPersist_(mayPersist), why_(std::move(why)) {}

std::shared_ptr<DeferredSecretStore> DeferredSecretStore::forThisDesktop() {
    if (!QDBusConnection::sessionBus().isConnected())
        return std::make_shared<DeferredSecretStore>(
            chooseSecretStore, false,
            QStringLiteral("No keyring: no desktop session bus (D-Bus) is running"));
    return std::make_shared<DeferredSecretStore>(chooseSecretStore, keyringOnBus(),
                                                 keyringOnBus() ? QString() : noSecretServiceReason());
}

void DeferredSecretStore::whenChosen(std::function<void(SecretStore&)> call) {
    if (chosen_)
        return call(*chosen_);
    // Queued before the choice starts, since choose_ may answer before it returns and the queue is
    // emptied in that answer.
    waiting_.push_back(std::move(call));
    if (choosing_)
        return;
    choosing_ = true;
    // Becomes null when this store is destroyed along with answers_, so a late answer does not
    // touch a dead object.
    QPointer<QObject> alive(&answers_);
    choose_([this, alive](std::unique_ptr<SecretStore> store) {
        if (!alive)
            return;
        chosen_ = std::move(store);
        choosing_ = false;
        while (!waiting_.empty()) {
            // Taken off the queue before it runs. A call made from inside it finds chosen_ set and
            // goes straight to the store.
            auto next = std::move(waiting_.front());
            waiting_.pop_front();
            next(*chosen_);
        }
        if (chosen)
            chosen();
    });
}

void DeferredSecretStore::read(const QString& key, ReadDone done) {
    // Key and callback are captured by value, as the call may run long after read() has returned.
    whenChosen([key, done = std::move(done)](SecretStore& store) { store.read(key, done); });
}

void DeferredSecretStore::write(const QString& key, const QString& secret, WriteDone done) {
    whenChosen([key, secret, done = std::move(done)](SecretStore& store) { store.write(key, secret, done); });
}

void DeferredSecretStore::remove(const QString& key, WriteDone done) {
    whenChosen([key, done = std::move(done)](SecretStore& store) { store.remove(key, done); });
}

} // namespace plsr
