/*
 * Makes two callback-driven steps, choosing a secret store and reading one entry from it, look
 * like a single blocking call. A local event loop runs during each wait, and a timer shared by
 * both waits asks whether the run was interrupted. The second step starts only if the chosen store
 * is persistent.
 */
#include "cli/KeyringPassword.h"

#include "platform/core/TextRules.h"
#include "platform/keyring/SecretStoreChoice.h"

#include <QEventLoop>
#include <QTimer>

namespace plsr::cli {

PasswordResult passwordFromKeyring(const QString& account, const std::function<bool()>& interrupted) {
    const QString key = trimmed(account);
    QEventLoop loop;
    std::unique_ptr<SecretStore> store;
    bool chosen = false;
    std::optional<QString> secret;
    bool answered = false;
    chooseSecretStore([&](std::unique_ptr<SecretStore> s) {
        store = std::move(s);
        chosen = true;
        loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (interrupted && interrupted())
            loop.quit();
    });
    poll.start(100);
    // The flag is tested before exec() because a callback may already have run: a quit() sent to a
    // loop that is not running is lost, and exec() would then wait for an answer already given.
    while (!chosen && !(interrupted && interrupted()))
        loop.exec();
    if (!chosen)
        return {PasswordResult::Kind::Interrupted, QString(), QString()};
    if (!store->persistent())
        return {PasswordResult::Kind::Failed, QString(),
                QStringLiteral("Keyring=yes, but no keyring answers (%1). Nothing was sent.")
                    .arg(store->whyNotPersistent())};
    store->read(key, [&](std::optional<QString> s) {
        secret = std::move(s);
        answered = true;
        loop.quit();
    });
    while (!answered && !(interrupted && interrupted()))
        loop.exec();
    if (!answered)
        return {PasswordResult::Kind::Interrupted, QString(), QString()};
    // An empty entry is treated like a missing one, so Found always carries some text.
    if (!secret || secret->isEmpty())
        return {PasswordResult::Kind::Failed, QString(),
                QStringLiteral("The keyring holds no password for %1: clean it once in the window with "
                               "\"Remember Password\" on. Nothing was sent.")
                    .arg(key)};
    return {PasswordResult::Kind::Found, *secret, QString()};
}

} // namespace plsr::cli
