// The recent accounts: the order and the cap of ten as an account is added, what a value of
// "Accounts" reads as, a value that must never be cut on reading back, and the one write to the
// settings file that keeps the rest of it.

#include "platform/core/FileContent.h"
#include "platform/core/IniFileError.h"
#include "settings/RecentAccounts.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr::settings;
using plsr::test::contentOf;
using plsr::test::writeFile;

namespace {

QStringList numbered(int from, int to) {
    QStringList accounts;
    for (int i = from; i <= to; ++i)
        accounts << QStringLiteral("u%1@pop.example.com").arg(i);
    return accounts;
}

} // namespace

class TestRecentAccounts : public QObject {
    Q_OBJECT
private slots:
    void addingOne_data();
    void addingOne();
    void readingTheValue_data();
    void readingTheValue();
    void aLongValueDropsTheOldestWholeAccounts();
    void rememberingWritesOnlyTheKey();
    void rememberingInAFileThatCannotBeWrittenThrows();
};

void TestRecentAccounts::addingOne_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("after");
    const QStringList abc{"a@x", "b@x", "c@x"};
    QTest::newRow("to an empty list") << QStringList() << "a@x" << QStringList{"a@x"};
    QTest::newRow("a new one goes in front") << abc << "d@x" << QStringList{"d@x", "a@x", "b@x", "c@x"};
    QTest::newRow("a repeat moves to the front") << abc << "c@x" << QStringList{"c@x", "a@x", "b@x"};
    QTest::newRow("the newest again changes nothing") << abc << "a@x" << abc;
    QTest::newRow("blanks around are not part of it") << abc << "  b@x\t" << QStringList{"b@x", "a@x", "c@x"};
    // A login's case may matter to the server: another spelling is another account.
    QTest::newRow("another case is another account")
        << abc << "A@x" << QStringList{"A@x", "a@x", "b@x", "c@x"};
    QTest::newRow("the eleventh pushes the oldest out")
        << numbered(1, 10) << "new@x" << QStringList{"new@x"} + numbered(1, 9);
    QTest::newRow("a repeat in a full list loses nothing")
        << numbered(1, 10) << "u10@pop.example.com" << numbered(10, 10) + numbered(1, 9);
    QTest::newRow("empty: not kept") << abc << "   " << abc;
    QTest::newRow("a blank inside: not kept") << abc << "ann smith@x" << abc;
    QTest::newRow("a tab inside: not kept") << abc << "ann\tsmith@x" << abc;
}

void TestRecentAccounts::addingOne() {
    QFETCH(QStringList, before);
    QFETCH(QString, account);
    QFETCH(QStringList, after);
    QCOMPARE(withRecentAccount(before, account), after);
    // What is kept reads back as it was kept.
    QCOMPARE(recentAccountsFrom(recentAccountsValue(after)), after);
}

void TestRecentAccounts::readingTheValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("accounts");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("in order") << "b@x a@x:995 c@[::1]:110" << QStringList{"b@x", "a@x:995", "c@[::1]:110"};
    QTest::newRow("runs of blanks") << " b@x  \t a@x " << QStringList{"b@x", "a@x"};
    QTest::newRow("a repeat keeps its first place") << "b@x a@x b@x" << QStringList{"b@x", "a@x"};
    QTest::newRow("ten at most") << numbered(1, 12).join(u' ') << numbered(1, 10);
}

void TestRecentAccounts::readingTheValue() {
    QFETCH(QString, value);
    QFETCH(QStringList, accounts);
    QCOMPARE(recentAccountsFrom(value), accounts);
}

void TestRecentAccounts::aLongValueDropsTheOldestWholeAccounts() {
    // The settings file gives back at most 1023 characters of a value: ten accounts of 150 would
    // come back with the last one cut into a wrong account.
    QStringList accounts;
    for (int i = 0; i < 10; ++i)
        accounts << QString(140, QChar(u'a' + i)) + QStringLiteral("@pop.example");
    const QString value = recentAccountsValue(accounts);
    QVERIFY(value.size() <= 1023);
    const QStringList kept = recentAccountsFrom(value);
    QCOMPARE(kept, accounts.mid(0, kept.size()));
    QCOMPARE(kept.size(), 6); // 6 * 152 + 5 blanks
}

void TestRecentAccounts::rememberingWritesOnlyTheKey() {
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("plsr.ini"));
    const QByteArray hand(
        "; mine\r\n[settings]\r\nLastPOP=old@x\r\nAccounts = b@x  a@x\r\n[other]\r\nk=v\r\n");
    QVERIFY(writeFile(ini, hand));
    rememberAccount(ini, QStringLiteral("a@x"));
    QCOMPARE(contentOf(ini),
             QByteArray("; mine\r\n[settings]\r\nLastPOP=old@x\r\nAccounts=a@x b@x\r\n[other]\r\nk=v\r\n"));

    // The newest already in front: the file is not touched, odd spacing and all.
    const QByteArray spaced("[settings]\nAccounts= a@x   b@x\n");
    QVERIFY(writeFile(ini, spaced));
    rememberAccount(ini, QStringLiteral("a@x"));
    QCOMPARE(contentOf(ini), spaced);

    QVERIFY(QFile::remove(ini));
    rememberAccount(ini, QStringLiteral("c@x"));
    QCOMPARE(contentOf(ini), QByteArray("[settings]\nAccounts=c@x\n"));
}

void TestRecentAccounts::rememberingInAFileThatCannotBeWrittenThrows() {
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("missing/plsr.ini"));
    QVERIFY_THROWS_EXCEPTION(plsr::EIniFileException, rememberAccount(ini, QStringLiteral("c@x")));
}

QTEST_GUILESS_MAIN(TestRecentAccounts)
#include "tst_recentaccounts.moc"
