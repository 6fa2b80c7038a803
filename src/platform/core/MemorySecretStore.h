/*
 * Keeps secrets in a hash and runs each callback before the call returns, so a caller must be
 * ready for done to run inside its own call.
 */
#pragma once
// The store of last resort: secrets kept in this process only, gone when it ends.

#include "platform/core/SecretStore.h"

#include <QHash>

namespace plsr {

class MemorySecretStore final : public SecretStore {
public:
    explicit MemorySecretStore(QString whyNotPersistent = {}) : why_(std::move(whyNotPersistent)) {}

    bool persistent() const override { return false; }
    QString whyNotPersistent() const override { return why_; }

    void read(const QString& key, ReadDone done) override
    {
        const auto found = secrets_.constFind(key);
        // The secret is copied before done runs, so done may change the store.
        done(found == secrets_.cend() ? std::nullopt : std::optional<QString>(*found));
    }
    void write(const QString& key, const QString& secret, WriteDone done) override
    {
        secrets_.insert(key, secret);
        done(true);
    }
    void remove(const QString& key, WriteDone done) override
    {
        secrets_.remove(key);
        // Removing a key that was absent also counts as success.
        done(true);
    }

private:
    QString why_;
    QHash<QString, QString> secrets_;
};

} // namespace plsr
