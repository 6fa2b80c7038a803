/*
 * Starts one QtKeychain read and turns its result into a store, which is handed over to the
 * caller's callback. A read that succeeds or finds no entry yields the keyring store. Any other
 * error is put into words by whyNoKeyring() and travels with the memory store. Without a session
 * bus no read is started, and a zero timer delivers the memory store instead.
 */
#include "platform/keyring/SecretStoreChoice.h"

#include "platform/core/MemorySecretStore.h"
#include "platform/keyring/KeyringSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace plsr {

namespace {

// Never written: reading it only tells whether the keyring answers.
const QString ProbeKey = QStringLiteral("keyring probe");

} // namespace

// The keyring services QtKeychain can talk to on Linux: the Secret Service, and KDE's wallet.
bool keyringOnBus() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    // A service that is installed but not yet running counts too, since the bus can start it on
    // demand.
    const QStringList activatable = bus->activatableServiceNames().value();
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"}) {
        const QString service = QString::fromLatin1(name);
        if (bus->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    }
    return false;
}

QString noSecretServiceReason() {
    return QStringLiteral("No keyring: no Secret Service (such as GNOME Keyring or KWallet) "
                          "answers on the desktop's session bus");
}

namespace {

QString whyNoKeyring(const QKeychain::Job& probe) {
    // Tested before the bus is asked: a refusal means a keyring is there, so its absence must not
    // be blamed.
    if (probe.error() == QKeychain::AccessDenied || probe.error() == QKeychain::AccessDeniedByUser)
        return QStringLiteral("No keyring: the desktop's keyring refused access");
    // Other errors are told apart by the bus: with none of the three names there, the missing
    // service is the reason; otherwise QtKeychain's own text is given.
    if (probe.error() == QKeychain::NoBackendAvailable || !keyringOnBus())
        return noSecretServiceReason();
    return QStringLiteral("No keyring: the desktop's keyring did not answer (%1)").arg(probe.errorString());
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
        // `done` has been moved from by now, so going on would hand an emptied callback to the
        // probe.
        return;
    }
    auto* probe = new QKeychain::ReadPasswordJob(KeyringService);
    // The job has no parent and deletes itself once finished, so the handler must not keep `job`.
    probe->setAutoDelete(true);
    // With the fallback on, QtKeychain could answer from plain-text settings and pass for a
    // keyring.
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
