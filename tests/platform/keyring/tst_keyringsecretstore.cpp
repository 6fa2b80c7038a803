// KeyringSecretStore against a private gnome-keyring: what is written is read back as written,
// by any store of the service, until it is replaced or removed; and no answer reaches a caller
// once the store is gone.

#include "platform/keyring/KeyringSecretStore.h"
#include "support/PrivateKeyring.h"
#include "support/SecretStoreWait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtTest>
#include <memory>
#include <qt6keychain/keychain.h>

using plsr::KeyringSecretStore;
using plsr::SecretStore;
using namespace plsr::test;

class TestKeyringSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readBackAsWritten_data();
    void readBackAsWritten();
    void replacedAndRemovedByKey();
    void noAnswerOnceTheStoreIsGone();
    void entriesAreLabelledByWhatTheyHold();
    void anEntryOfAnEarlierVersionIsReadAndRemoved();

private:
    PrivateKeyring keyring_;
};

void TestKeyringSecretStore::initTestCase() {
    QVERIFY2(keyring_.start(), qPrintable(keyring_.errorString()));
    keyring_.useInThisProcess();
}

void TestKeyringSecretStore::readBackAsWritten_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "bob@127.0.0.1" << "secret";
    // A store that went through Latin-1 or 8-bit text would change these.
    QTest::newRow("beyond ASCII") << "jürgen@pop.example.com:995" << QStringLiteral("pässwörd €\u4e2d");
    QTest::newRow("blanks kept") << "blank@pop.example.com" << "  two ends  ";
    QTest::newRow("long") << "long@pop.example.com" << QString(4096, u'x');
}

void TestKeyringSecretStore::readBackAsWritten() {
    QFETCH(QString, key);
    QFETCH(QString, secret);
    {
        KeyringSecretStore writer;
        QCOMPARE(writeSecret(writer, key, secret), true);
    }
    // Kept by the keyring, not by the object that wrote it.
    KeyringSecretStore reader;
    QCOMPARE(readSecret(reader, key), answered(secret));
    QCOMPARE(removeSecret(reader, key), true);
}

void TestKeyringSecretStore::replacedAndRemovedByKey() {
    KeyringSecretStore store;
    const QString ann = QStringLiteral("ann@pop.example.com");
    const QString ben = QStringLiteral("ben@pop.example.com");
    QCOMPARE(readSecret(store, ann), NoEntry);
    QCOMPARE(writeSecret(store, ann, QStringLiteral("first")), true);
    QCOMPARE(writeSecret(store, ann, QStringLiteral("second")), true);
    QCOMPARE(writeSecret(store, ben, QStringLiteral("ben's")), true);
    QCOMPARE(readSecret(store, ann), answered("second"));

    QCOMPARE(removeSecret(store, ann), true);
    QCOMPARE(readSecret(store, ann), NoEntry);
    QCOMPARE(readSecret(store, ben), answered("ben's"));
    // Removing what is not there leaves what was asked for: nothing.
    QCOMPARE(removeSecret(store, ann), true);

    // Another service's entries are apart from the program's.
    KeyringSecretStore other(QStringLiteral("Pelsaran test other"));
    QCOMPARE(readSecret(other, ben), NoEntry);
    QCOMPARE(removeSecret(store, ben), true);
}

void TestKeyringSecretStore::noAnswerOnceTheStoreIsGone() {
    bool answered = false;
    {
        KeyringSecretStore store;
        QCOMPARE(writeSecret(store, QStringLiteral("gone@pop.example.com"), QStringLiteral("x")), true);
        store.read(QStringLiteral("gone@pop.example.com"), [&answered](std::optional<QString>) { answered = true; });
    }
    // The job still finishes in the keyring; its answer has nowhere to go.
    KeyringSecretStore later;
    QVERIFY(readSecret(later, QStringLiteral("gone@pop.example.com")).has_value());
    QVERIFY(!answered);
    QCOMPARE(removeSecret(later, QStringLiteral("gone@pop.example.com")), true);
}

namespace {

// The labels of every entry of the keyring, as its own window lists them.
QStringList keyringLabels() {
    // Plain messages: an interface object would introspect the service and keep what it learnt.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage search = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>());
    const QDBusMessage found = QDBusConnection::sessionBus().call(search);
    if (found.type() != QDBusMessage::ReplyMessage)
        return {QStringLiteral("SearchItems failed: ") + found.errorMessage()};
    QStringList labels;
    for (const QVariant& part : found.arguments()) {
        QList<QDBusObjectPath> paths;
        part.value<QDBusArgument>() >> paths;
        for (const QDBusObjectPath& path : paths) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label");
            const QDBusMessage label = QDBusConnection::sessionBus().call(get);
            if (label.type() == QDBusMessage::ReplyMessage && !label.arguments().isEmpty())
                labels << label.arguments().constFirst().value<QDBusVariant>().variant().toString();
        }
    }
    labels.sort();
    return labels;
}

} // namespace

// A keyring's window shows what each entry is for and whose it is: a password and a sign-in of
// the same account are told apart.
void TestKeyringSecretStore::entriesAreLabelledByWhatTheyHold() {
    KeyringSecretStore store;
    const QString password = QStringLiteral("carol@pop.example.com");
    const QString refresh = QStringLiteral("oauth2-refresh/carol@pop.example.com");
    QCOMPARE(writeSecret(store, password, QStringLiteral("pw")), true);
    QCOMPARE(writeSecret(store, refresh, QStringLiteral("rt")), true);
    const QStringList labels = keyringLabels();
    QVERIFY2(labels.contains(QStringLiteral("Pelsaran password for carol@pop.example.com")),
             qPrintable(labels.join(u'\n')));
    QVERIFY2(labels.contains(QStringLiteral("Pelsaran sign-in for carol@pop.example.com")),
             qPrintable(labels.join(u'\n')));
    QCOMPARE(readSecret(store, password), answered("pw"));
    QCOMPARE(readSecret(store, refresh), answered("rt"));
    QCOMPARE(removeSecret(store, password), true);
    QCOMPARE(removeSecret(store, refresh), true);
    QVERIFY(!keyringLabels().join(u'\n').contains(QStringLiteral("carol@pop.example.com")));
}

// Kept under the service alone, before entries had labels: found, and gone once removed.
void TestKeyringSecretStore::anEntryOfAnEarlierVersionIsReadAndRemoved() {
    const QString key = QStringLiteral("old@pop.example.com");
    {
        auto* job = new QKeychain::WritePasswordJob(plsr::KeyringService);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(QStringLiteral("old pw"));
        QSignalSpy finished(job, &QKeychain::Job::finished);
        job->start();
        QVERIFY(finished.wait(SecretAnswerMs));
        QCOMPARE(job->error(), QKeychain::NoError);
    }
    KeyringSecretStore store;
    QCOMPARE(readSecret(store, key), answered("old pw"));
    QCOMPARE(removeSecret(store, key), true);
    QCOMPARE(readSecret(store, key), NoEntry);
}

QTEST_GUILESS_MAIN(TestKeyringSecretStore)
#include "tst_keyringsecretstore.moc"
