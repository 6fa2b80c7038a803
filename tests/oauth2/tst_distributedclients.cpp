// A build with a distributor's public clients (this test's own build of the provider table, with
// the values CMake's PLSR_GOOGLE_CLIENT_ID, PLSR_GOOGLE_CLIENT_SECRET and PLSR_MICROSOFT_CLIENT_ID
// would give it): the built-in providers sign in with them, and plsr.ini still wins, key by key.

#include "oauth2/OAuth2Provider.h"
#include "platform/core/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace plsr;

class TestDistributedClients : public QObject {
    Q_OBJECT
private slots:
    void builtIn();
    void plsrIniWins();
};

void TestDistributedClients::builtIn() {
    QTemporaryDir dir;
    const TIniFile none(dir.filePath(QStringLiteral("plsr.ini")));
    const std::optional<OAuth2Provider> google = providerFor(QStringLiteral("pop.gmail.com"), none);
    QCOMPARE(google->clientId, QStringLiteral("distributed-google.apps"));
    QCOMPARE(google->clientSecret, QStringLiteral("distributed-secret"));
    for (const char* host : {"outlook.office365.com", "pop-mail.outlook.com", "pop.outlook.com"}) {
        const std::optional<OAuth2Provider> microsoft = providerFor(QString::fromLatin1(host), none);
        QCOMPARE(microsoft->clientId, QStringLiteral("distributed-microsoft"));
        QCOMPARE(microsoft->clientSecret, QString()); // a public client has none
    }
    QVERIFY(!providerFor(QStringLiteral("pop.example.org"), none));
}

void TestDistributedClients::plsrIniWins() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "[OAuth2 pop.gmail.com]\nClientId=mine.apps\n[OAuth2 outlook.office365.com]\nClientId=my-ms\n");
    file.close();
    const TIniFile ini(path);
    const std::optional<OAuth2Provider> google = providerFor(QStringLiteral("pop.gmail.com"), ini);
    QCOMPARE(google->clientId, QStringLiteral("mine.apps"));
    // Only the key given is the user's: the secret of the built-in client stays unless given too.
    QCOMPARE(google->clientSecret, QStringLiteral("distributed-secret"));
    QCOMPARE(providerFor(QStringLiteral("outlook.office365.com"), ini)->clientId, QStringLiteral("my-ms"));
}

QTEST_APPLESS_MAIN(TestDistributedClients)
#include "tst_distributedclients.moc"
