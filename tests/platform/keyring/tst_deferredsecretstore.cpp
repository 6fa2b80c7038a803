// The keyring is asked for only when a secret is first needed, once however many calls wait for
// it, and the calls made meanwhile are answered in order by the store chosen.

#include "platform/core/MemorySecretStore.h"
#include "platform/keyring/DeferredSecretStore.h"

#include <QtTest>

using namespace plsr;

class TestDeferredSecretStore : public QObject {
    Q_OBJECT
private slots:
    void askedOnlyAtTheFirstUse();
    void aChoiceAfterTheStoreIsGoneIsDropped();
};

void TestDeferredSecretStore::askedOnlyAtTheFirstUse() {
    int asked = 0;
    StoreChosen pending;
    DeferredSecretStore store([&](StoreChosen done) { ++asked, pending = std::move(done); }, true, QString());
    int told = 0;
    store.chosen = [&] { ++told; };
    QVERIFY(store.persistent()); // as the bus says, before any answer
    QCOMPARE(asked, 0);

    QStringList answers;
    store.write(QStringLiteral("a"), QStringLiteral("1"),
                [&](bool ok) { answers << QStringLiteral("write %1").arg(ok); });
    store.read(QStringLiteral("a"),
               [&](std::optional<QString> s) { answers << QStringLiteral("read ") + s.value_or("-"); });
    store.remove(QStringLiteral("a"), [&](bool ok) { answers << QStringLiteral("remove %1").arg(ok); });
    store.read(QStringLiteral("a"),
               [&](std::optional<QString> s) { answers << QStringLiteral("read ") + s.value_or("-"); });
    QCOMPARE(asked, 1);
    QCOMPARE(answers, QStringList());

    pending(std::make_unique<MemorySecretStore>(QStringLiteral("No keyring: test")));
    QCOMPARE(answers, QStringList({"write 1", "read 1", "remove 1", "read -"}));
    QCOMPARE(told, 1);
    // What the keyring's answer says from then on, and nothing is asked again.
    QVERIFY(!store.persistent());
    QCOMPARE(store.whyNotPersistent(), QStringLiteral("No keyring: test"));
    store.read(QStringLiteral("b"), [&](std::optional<QString>) { answers << QStringLiteral("later"); });
    QCOMPARE(asked, 1);
    QCOMPARE(answers.last(), QStringLiteral("later"));
}

void TestDeferredSecretStore::aChoiceAfterTheStoreIsGoneIsDropped() {
    StoreChosen pending;
    bool answered = false;
    {
        DeferredSecretStore store([&](StoreChosen done) { pending = std::move(done); }, true, QString());
        store.read(QStringLiteral("a"), [&](std::optional<QString>) { answered = true; });
    }
    pending(std::make_unique<MemorySecretStore>());
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(TestDeferredSecretStore)
#include "tst_deferredsecretstore.moc"
