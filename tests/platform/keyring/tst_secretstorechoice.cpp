// Which store the program gets: the keyring when a Secret Service answers on the session bus,
// else memory with the reason; and a keyring that cannot take a secret never puts it in a file
// instead. Each case runs keyring_choice in a child, because a process keeps the first session
// bus it connects to.

#include "support/PrivateKeyring.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using plsr::test::PrivateKeyring;

class TestSecretStoreChoice : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void TestSecretStoreChoice::choice_data() {
    QTest::addColumn<int>("bus"); // -1: none at all, else a PrivateKeyring::Contents
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("write");
    QTest::newRow("keyring unlocked") << int(PrivateKeyring::Contents::SecretService) << "persistent" << "kept";
    QTest::newRow("bus without Secret Service")
        << int(PrivateKeyring::Contents::BusOnly)
        << "No keyring: no Secret Service (such as GNOME Keyring or KWallet) answers on the desktop's session bus"
        << "refused";
    QTest::newRow("no session bus") << -1 << "No keyring: no desktop session bus (D-Bus) is running"
                                    << "refused";
}

void TestSecretStoreChoice::choice() {
    QFETCH(int, bus);
    QFETCH(QString, expected);
    QFETCH(QString, write);
    PrivateKeyring keyring;
    QProcessEnvironment env;
    const QTemporaryDir home;
    if (bus < 0) {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath("gone"));
    } else {
        QVERIFY2(keyring.start(PrivateKeyring::Contents(bus)), qPrintable(keyring.errorString()));
        env = keyring.environment();
    }
    env.remove(QStringLiteral("DISPLAY")); // no autolaunch of a bus for the X session
    // Where a settings file would go, had the secret been put in one.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    const QString secret = QStringLiteral("Zq7-never-in-a-file");

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(PLSR_KEYRING_CHOICE), {secret});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected + '\n' + write + '\n');
    for (QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         files.hasNext();) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(TestSecretStoreChoice)
#include "tst_secretstorechoice.moc"
