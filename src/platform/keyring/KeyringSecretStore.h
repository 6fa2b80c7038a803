#pragma once
// The desktop's keyring (the Secret Service on a Linux desktop) behind SecretStore, through
// QtKeychain. Every entry is filed under the caller's key and a service that says what it is,
// which the keyring's own window shows as the entry's label: "Pelsaran password for user@host",
// or for a refresh token (a key "oauth2-refresh/user@host") "Pelsaran sign-in for user@host".
// Entries kept by earlier versions under the service "Pelsaran" alone are still read, and go
// when their key is removed. QtKeychain's fallback to a plain settings file stays off: a secret
// the keyring cannot take is not kept.
//
// Each call starts one job and returns; `done` runs later from the event loop, and never once the
// store is gone. `done` must not throw: it runs straight from the event loop.

#include "platform/core/SecretStore.h"

#include <QObject>
#include <QString>

namespace plsr {

inline const QString KeyringService = QStringLiteral("Pelsaran");

class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(QString service = KeyringService);

    bool persistent() const override { return true; }
    QString whyNotPersistent() const override { return {}; }

    // A key with no entry reads as nothing, as does a keyring that fails the read.
    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    // done(true) also when there was no such entry: either way none is left.
    void remove(const QString& key, WriteDone done) override;

    // The service, and so the label, of the entry under `key`.
    QString labelFor(const QString& key) const;

private:
    QString service_;
    // Answers are delivered in this object's name, so that none reaches a caller after the store.
    QObject answers_;
};

} // namespace plsr
