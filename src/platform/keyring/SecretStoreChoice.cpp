#include "platform/keyring/SecretStoreChoice.h"

#include "platform/core/MemorySecretStore.h"
#include "platform/keyring/KeyringSecretStore.h"

#include <QDBusConnection>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace plsr {

namespace {

// Never written: reading it only tells whether the keyring answers.
const QString ProbeKey = QStringLiteral("keyring probe");

QString whyNoKeyring(const QKeychain::Job& probe) {
    switch (probe.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral("No keyring: no Secret Service (such as GNOME Keyring or KWallet) "
                              "answers on the desktop's session bus");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("No keyring: the desktop's keyring refused access");
    default:
        return QStringLiteral("No keyring: the desktop's keyring did not answer (%1)").arg(probe.errorString());
    }
}

void chooseMemory(const QString& why, const StoreChosen& done) {
    done(std::make_unique<MemorySecretStore>(why));
}

} // namespace

void chooseSecretStore(StoreChosen done) {
    // Without a session bus there is nothing to ask; QtKeychain would answer the same, later.
    if (!QDBusConnection::sessionBus().isConnected()) {
        QTimer::singleShot(0, [done = std::move(done)] {
            chooseMemory(QStringLiteral("No keyring: no desktop session bus (D-Bus) is running"), done);
        });
        return;
    }
    auto* probe = new QKeychain::ReadPasswordJob(KeyringService);
    probe->setAutoDelete(true);
    probe->setInsecureFallback(false);
    probe->setKey(ProbeKey);
    QObject::connect(probe, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* job) {
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
            done(std::make_unique<KeyringSecretStore>());
        else
            chooseMemory(whyNoKeyring(*job), done);
    });
    probe->start();
}

} // namespace plsr
