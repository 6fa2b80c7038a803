/*
 * Each store operation becomes one QtKeychain job. A shared helper sets the key, ties the answer
 * to the store's answers_ member and starts the job, while read, write and remove only decide how
 * the job's error code turns into the caller's result.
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
    // The typed job is captured because the signal passes only the base class, which has no
    // textData(). Connecting before start() means no answer can be missed.
    QObject::connect(job, &QKeychain::Job::finished, &answers,
                     [job, onFinished](QKeychain::Job*) { onFinished(*job); });
    job->start();
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service) : service_(std::move(service)) {}

void KeyringSecretStore::read(const QString& key, ReadDone done) {
    startJob(new QKeychain::ReadPasswordJob(service_), key, answers_,
             [done = std::move(done)](const QKeychain::ReadPasswordJob& job) {
                 // An entry read as empty text still arrives as a value, distinct from nullopt.
                 done(job.error() == QKeychain::NoError ? std::optional<QString>(job.textData())
                                                        : std::nullopt);
             });
}

void KeyringSecretStore::write(const QString& key, const QString& secret, WriteDone done) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    // Must come before startJob, which starts the job.
    job->setTextData(secret);
    startJob(job, key, answers_, [done = std::move(done)](const QKeychain::WritePasswordJob& finished) {
        done(finished.error() == QKeychain::NoError);
    });
}

void KeyringSecretStore::remove(const QString& key, WriteDone done) {
    startJob(new QKeychain::DeletePasswordJob(service_), key, answers_,
             [done = std::move(done)](const QKeychain::DeletePasswordJob& job) {
                 done(job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
             });
}

} // namespace plsr
