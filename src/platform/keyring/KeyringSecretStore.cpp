/*
 * Turns each read, write and removal into QtKeychain jobs, whose answers come back through
 * callbacks tied to answers_. Entries are looked up under a label made from the key; reading and
 * removing also go on to the older entry filed under the plain service name.
 */
#include "platform/keyring/KeyringSecretStore.h"

#include <qt6keychain/keychain.h>

namespace plsr {

namespace {

// The job runs on, and deletes itself once it has answered; the answer is dropped when `answers`
// has gone meanwhile.
template <typename Job, typename OnFinished>
void startJob(Job* job, const QString& key, QObject& answers, OnFinished onFinished) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // With answers as the receiver, Qt drops the connection when it is destroyed. That is also
    // what lets the callbacks below use the store's this pointer.
    QObject::connect(job, &QKeychain::Job::finished, &answers,
                     [job, onFinished](QKeychain::Job*) { onFinished(*job); });
    job->start();
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service) : service_(std::move(service)) {}

QString KeyringSecretStore::labelFor(const QString& key) const {
    // The prefix is cut from the label alone; jobs still get the full key, so a sign-in and a
    // password for the same user stay separate entries.
    static const QString signIn = QStringLiteral("oauth2-refresh/");
    if (key.startsWith(signIn))
        return service_ + QStringLiteral(" sign-in for ") + key.mid(signIn.size());
    return service_ + QStringLiteral(" password for ") + key;
}

void KeyringSecretStore::read(const QString& key, ReadDone done) {
    startJob(new QKeychain::ReadPasswordJob(labelFor(key)), key, answers_,
             [this, key, done = std::move(done)](const QKeychain::ReadPasswordJob& job) {
                 // Any error leads to the second read, not just a missing entry; if that fails
                 // too, the caller gets nullopt.
                 if (job.error() == QKeychain::NoError)
                     return done(job.textData());
                 // Kept before the entries had labels of their own.
                 startJob(new QKeychain::ReadPasswordJob(service_), key, answers_,
                          [done](const QKeychain::ReadPasswordJob& older) {
                              done(older.error() == QKeychain::NoError
                                       ? std::optional<QString>(older.textData())
                                       : std::nullopt);
                          });
             });
}

void KeyringSecretStore::write(const QString& key, const QString& secret, WriteDone done) {
    auto* job = new QKeychain::WritePasswordJob(labelFor(key));
    // The secret has to be in the job before startJob() sets it going.
    job->setTextData(secret);
    startJob(job, key, answers_, [done = std::move(done)](const QKeychain::WritePasswordJob& finished) {
        done(finished.error() == QKeychain::NoError);
    });
}

void KeyringSecretStore::remove(const QString& key, WriteDone done) {
    // A missing entry counts as gone, so removing a key twice succeeds both times.
    const auto gone = [](const QKeychain::DeletePasswordJob& job) {
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    };
    startJob(new QKeychain::DeletePasswordJob(labelFor(key)), key, answers_,
             [this, key, gone, done = std::move(done)](const QKeychain::DeletePasswordJob& job) {
                 // A real failure ends here, and the older entry is left as it is.
                 if (!gone(job))
                     return done(false);
                 // The older entry has to go as well, or the next read() would fall back to it and
                 // return a secret that was removed.
                 startJob(new QKeychain::DeletePasswordJob(service_), key, answers_,
                          [gone, done](const QKeychain::DeletePasswordJob& older) { done(gone(older)); });
             });
}

} // namespace plsr
