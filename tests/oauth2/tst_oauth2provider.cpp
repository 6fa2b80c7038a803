// Which provider serves a host: the built-in table, plsr.ini's sections over it, and the
// addresses a token may be sent to.
#include "oauth2/OAuth2Provider.h"
#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using plsr::test::contentOf;
using plsr::test::writeFile;

// Checks the lookup in two steps: which provider a host gets, from builtInProvider() alone or from
// providerFor() with an ini file, and then whether its addresses are acceptable, from
// providerProblem() and endpointProblem().
class TestOAuth2Provider : public QObject {
    Q_OBJECT

private:
    // Removed with its content when the test object goes.
    QTemporaryDir dir_;

    // Every call writes the same plsr.ini, so a later one replaces the earlier content. An empty
    // path means that writing failed.
    QString iniWith(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("plsr.ini"));
        return writeFile(path, content) ? path : QString();
    }

private slots:
    void builtInTable_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("tokenUrl");
        QTest::addColumn<QString>("deviceUrl");
        QTest::addColumn<QString>("scope");
        const QString msToken = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        const QString msDevice = "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode";
        const QString msScope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
        // An empty device address is an expected value here: this provider is found, but has no
        // device sign-in.
        QTest::newRow("gmail") << "pop.gmail.com"
                               << "https://oauth2.googleapis.com/token"
                               << ""
                               << "https://mail.google.com/";
        QTest::newRow("office365") << "outlook.office365.com" << msToken << msDevice << msScope;
        QTest::newRow("outlook.com") << "pop-mail.outlook.com" << msToken << msDevice << msScope;
        // Host names do not depend on case, so the lookup must not either.
        QTest::newRow("pop.outlook.com, any case") << "POP.Outlook.COM" << msToken << msDevice << msScope;
        QTest::newRow("other host") << "pop.example.com"
                                    << ""
                                    << ""
                                    << "";
        // Begins with a known host but belongs to another domain. Matching by prefix would treat
        // it as the known mail server, so the whole name has to agree.
        QTest::newRow("look-alike") << "pop.gmail.com.example.net"
                                    << ""
                                    << ""
                                    << "";
    }
    void builtInTable() {
        QFETCH(QString, host);
        QFETCH(QString, tokenUrl);
        const std::optional<OAuth2Provider> provider = builtInProvider(host);
        // An empty token address in the row stands for "no provider", and such a row ends below
        // without looking at the other columns.
        QCOMPARE(provider.has_value(), !tokenUrl.isEmpty());
        if (!provider)
            return;
        QTEST(provider->deviceUrl.toString(), "deviceUrl");
        QTEST(provider->scope, "scope");
        QCOMPARE(provider->tokenUrl.toString(), tokenUrl);
        // The table brings no client id; that comes from a section. providerProblem() still finds
        // nothing, so a missing id is not among the things it reports.
        QVERIFY(provider->clientId.isEmpty());
        QVERIFY(providerProblem(*provider).isEmpty());
    }

    void sectionsAddAndOverride() {
        // Three kinds of section: one that completes a built-in provider, one that describes a new
        // one, and one with just a command. The second also varies the case of both the keyword
        // and the host, and is still found below as "mail.example.org".
        const QByteArray before = "[settings]\nPort=995\n"
                                  "[OAuth2 pop.gmail.com]\nClientId=1234.apps.example\nClientSecret=s3\n"
                                  "[oauth2 MAIL.example.org]\nAuthorizeUrl=https://sso.example.org/auth\n"
                                  "TokenUrl=https://sso.example.org/token\nClientId=plsr\nScope=pop\n"
                                  "[OAuth2 cmd.example.org]\nTokenCommand=get-token --mail\n";
        const QString path = iniWith(before);
        QVERIFY(!path.isEmpty());
        const TIniFile ini(path);

        const std::optional<OAuth2Provider> gmail = providerFor(QStringLiteral("pop.gmail.com"), ini);
        QVERIFY(gmail);
        QCOMPARE(gmail->clientId, "1234.apps.example");
        QCOMPARE(gmail->clientSecret, "s3");
        // What the section leaves out stays built in.
        QCOMPARE(gmail->tokenUrl, QUrl("https://oauth2.googleapis.com/token"));
        QCOMPARE(gmail->scope, "https://mail.google.com/");

        const std::optional<OAuth2Provider> own = providerFor(QStringLiteral("mail.example.org"), ini);
        QVERIFY(own);
        QCOMPARE(own->authorizeUrl, QUrl("https://sso.example.org/auth"));
        QCOMPARE(own->tokenUrl, QUrl("https://sso.example.org/token"));
        QCOMPARE(own->scope, "pop");
        // There is no built-in entry behind this host, so what its section leaves out stays empty.
        QVERIFY(own->deviceUrl.isEmpty());

        // A command is enough to make a provider, without any addresses or client id.
        QCOMPARE(providerFor(QStringLiteral("cmd.example.org"), ini)->tokenCommand, "get-token --mail");
        QVERIFY(!providerFor(QStringLiteral("pop.example.org"), ini));
        // The client id set for one host must not leak into another's provider.
        QVERIFY(providerFor(QStringLiteral("outlook.office365.com"), ini)->clientId.isEmpty());
        // Looking providers up leaves the user's file as it was, byte for byte.
        QCOMPARE(contentOf(path), before);
    }

    // Plain http is accepted only where the request stays on this machine; everywhere else a token
    // would cross the network readable.
    void endpoints_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://login.example.com/token" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/token" << true;
        QTest::newRow("http to localhost") << "http://localhost/token" << true;
        QTest::newRow("http to ::1") << "http://[::1]:99/token" << true;
        QTest::newRow("http elsewhere") << "http://login.example.com/token" << false;
        // The host starts with the digits of a loopback address but is an ordinary domain name,
        // which can resolve to any machine.
        QTest::newRow("http to a look-alike") << "http://127.0.0.1.example.com/token" << false;
        // A private address is still another machine, so it gets no exception.
        QTest::newRow("http to the LAN") << "http://192.168.1.10/token" << false;
        QTest::newRow("other scheme") << "ftp://login.example.com/token" << false;
        QTest::newRow("no address") << "" << false;
    }
    void endpoints() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        const QString problem = endpointProblem(QUrl(address));
        QCOMPARE(problem.isEmpty(), allowed);
    }

    void plainTextOverrideIsRefused() {
        // Only the device address is overridden; the others remain the built-in https ones. One
        // bad address is therefore enough for a problem.
        const QString path =
            iniWith("[OAuth2 pop.gmail.com]\nClientId=x\nDeviceUrl=http://sso.example.org/device\n");
        const std::optional<OAuth2Provider> provider =
            providerFor(QStringLiteral("pop.gmail.com"), TIniFile(path));
        // The lookup itself still succeeds. The refusal is left to providerProblem(), whose text
        // names the address so that the user can find it in the file.
        QVERIFY(provider);
        QVERIFY(providerProblem(*provider).contains("http://sso.example.org/device"));
    }
};

QTEST_GUILESS_MAIN(TestOAuth2Provider)
#include "tst_oauth2provider.moc"
