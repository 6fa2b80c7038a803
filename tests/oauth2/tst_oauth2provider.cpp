// Which provider serves a host: the built-in table, plsr.ini's sections over it, and the
// addresses a token may be sent to.
#include "oauth2/OAuth2Provider.h"
#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;

// The test table stores cells by meta type, and MailProtocol is used as a column and in QFETCH, so
// it is declared to Qt here. The macro specialises a Qt template, so it stands outside any
// namespace and spells the type with its own.
Q_DECLARE_METATYPE(plsr::MailProtocol)
using plsr::test::contentOf;
using plsr::test::writeFile;

// The lookups run here without a network. builtInProvider reads the table alone, providerFor lays
// the ini sections over it, and endpointProblem and providerProblem return a text that is empty
// when an address may be used. A lookup and its address check are separate steps: a provider with
// a bad address is still returned.
class TestOAuth2Provider : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and takes its files with it when it is destroyed, so no
    // test cleans up after itself.
    QTemporaryDir dir_;

    // The file name is the same on every call, so a later call replaces what an earlier path led
    // to. A null string comes back when the file could not be written.
    QString iniWith(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("plsr.ini"));
        return writeFile(path, content) ? path : QString();
    }

private slots:
    // One row is one host and protocol pair. The tokenUrl column also decides whether a provider
    // is expected: where it is empty, builtInTable wants none and leaves the other columns unread.
    void builtInTable_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<MailProtocol>("protocol");
        QTest::addColumn<QString>("tokenUrl");
        QTest::addColumn<QString>("deviceUrl");
        QTest::addColumn<QString>("scope");
        const QString msToken = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        const QString msDevice = "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode";
        const QString msScope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
        const QString msImapScope = "https://outlook.office.com/IMAP.AccessAsUser.All offline_access";
        const QString googleToken = "https://oauth2.googleapis.com/token";
        const MailProtocol Pop3 = MailProtocol::Pop3;
        const MailProtocol Imap = MailProtocol::Imap;
        QTest::newRow("gmail") << "pop.gmail.com" << Pop3 << googleToken << ""
                               << "https://mail.google.com/";
        // Google's one scope covers IMAP too.
        QTest::newRow("gmail, IMAP") << "imap.gmail.com" << Imap << googleToken << ""
                                     << "https://mail.google.com/";
        QTest::newRow("office365") << "outlook.office365.com" << Pop3 << msToken << msDevice << msScope;
        // The same host, another protocol: Microsoft grants IMAP under its own scope.
        QTest::newRow("office365, IMAP")
            << "outlook.office365.com" << Imap << msToken << msDevice << msImapScope;
        QTest::newRow("outlook.com") << "pop-mail.outlook.com" << Pop3 << msToken << msDevice << msScope;
        // This covers two things: host names match whatever their case, and pop.outlook.com is an
        // entry beside pop-mail.outlook.com.
        QTest::newRow("pop.outlook.com, any case")
            << "POP.Outlook.COM" << Pop3 << msToken << msDevice << msScope;
        // A host serves the protocols it serves.
        QTest::newRow("Gmail's POP3 server, IMAP") << "pop.gmail.com" << Imap << ""
                                                   << ""
                                                   << "";
        QTest::newRow("Gmail's IMAP server, POP3") << "imap.gmail.com" << Pop3 << ""
                                                   << ""
                                                   << "";
        QTest::newRow("pop.outlook.com, IMAP") << "pop.outlook.com" << Imap << ""
                                               << ""
                                               << "";
        QTest::newRow("other host") << "pop.example.com" << Pop3 << ""
                                    << ""
                                    << "";
        // The whole host name has to match. A test for the beginning "pop.gmail.com" would accept
        // this name, which belongs to another domain, and so send it Google's token.
        QTest::newRow("look-alike") << "pop.gmail.com.example.net" << Pop3 << ""
                                    << ""
                                    << "";
    }
    void builtInTable() {
        QFETCH(QString, host);
        QFETCH(MailProtocol, protocol);
        QFETCH(QString, tokenUrl);
        const std::optional<OAuth2Provider> provider = builtInProvider(host, protocol);
        // Checks both directions at once: a known pair must give a provider, and an unknown one
        // must give none. The return below then keeps the unknown rows from reading an empty
        // optional.
        QCOMPARE(provider.has_value(), !tokenUrl.isEmpty());
        if (!provider)
            return;
        QTEST(provider->deviceUrl.toString(), "deviceUrl");
        QTEST(provider->scope, "scope");
        QCOMPARE(provider->tokenUrl.toString(), tokenUrl);
        // The provider carries the protocol it was asked for, which matters for
        // outlook.office365.com, where one host has a scope for POP3 and another for IMAP.
        QCOMPARE(provider->protocol, protocol);
        // The table supplies addresses and scopes but no client; that comes from an ini section.
        QVERIFY(provider->clientId.isEmpty());
        // A missing client id is not a problem in the sense of providerProblem, since the line
        // above has just shown it empty. TokenSource reports that case by its own outcome.
        QVERIFY(providerProblem(*provider).isEmpty());
    }

    // A section's keys, its Scope too, apply over either protocol.
    void aSectionOverBothProtocols() {
        // The first section serves one host under two protocols. The other two are a pair: Gmail's
        // POP3 section holds id and secret, its IMAP section an id alone, so the result shows
        // which section each value came from.
        const QString path = iniWith("[OAuth2 outlook.office365.com]\nClientId=mine\nScope=custom\n"
                                     "[OAuth2 pop.gmail.com]\nClientId=g\nClientSecret=gs\n"
                                     "[OAuth2 imap.gmail.com]\nClientId=g2\n");
        const TIniFile ini(path);
        // The built-in scopes of this host differ by protocol, but the section's Scope replaces
        // both, so the two rounds expect the same scope and differ in the protocol alone.
        for (const MailProtocol protocol : {MailProtocol::Pop3, MailProtocol::Imap}) {
            const std::optional<OAuth2Provider> ms =
                providerFor(QStringLiteral("outlook.office365.com"), protocol, ini);
            QVERIFY(ms);
            QCOMPARE(ms->clientId, QStringLiteral("mine"));
            QCOMPARE(ms->scope, QStringLiteral("custom"));
            QCOMPARE(ms->protocol, protocol);
        }
        const std::optional<OAuth2Provider> google =
            providerFor(QStringLiteral("imap.gmail.com"), MailProtocol::Imap, ini);
        QVERIFY(google);
        // The client the settings window keeps for Gmail serves its IMAP server too, under what
        // that server's own section says.
        QCOMPARE(google->clientSecret, QStringLiteral("gs"));
        // Both sections give an id: "g" from the POP3 server's and "g2" from the IMAP server's.
        // The host's own section wins, while the secret, which it leaves out, falls through to the
        // other.
        QCOMPARE(google->clientId, QStringLiteral("g2"));
        QCOMPARE(google->scope, QStringLiteral("https://mail.google.com/"));
        // Writing the file anew drops the IMAP section, so the id can come from the POP3 server's
        // section alone: "g" now, where it was "g2" before.
        const std::optional<OAuth2Provider> onlyPop =
            providerFor(QStringLiteral("imap.gmail.com"), MailProtocol::Imap,
                        TIniFile(iniWith("[OAuth2 pop.gmail.com]\nClientId=g\n")));
        QCOMPARE(onlyPop->clientId, QStringLiteral("g"));
    }

    void sectionsAddAndOverride() {
        // Kept in a variable because the file is compared with it at the end. The third section is
        // spelled "oauth2 MAIL" on purpose, to be found later by a lookup in small letters.
        const QByteArray before = "[settings]\nPort=995\n"
                                  "[OAuth2 pop.gmail.com]\nClientId=1234.apps.example\nClientSecret=s3\n"
                                  "[oauth2 MAIL.example.org]\nAuthorizeUrl=https://sso.example.org/auth\n"
                                  "TokenUrl=https://sso.example.org/token\nClientId=plsr\nScope=pop\n"
                                  "[OAuth2 cmd.example.org]\nTokenCommand=get-token --mail\n";
        const QString path = iniWith(before);
        QVERIFY(!path.isEmpty());
        const TIniFile ini(path);

        // No protocol is passed here. The host is one the table knows for POP3 and not for IMAP,
        // so the built-in values checked below also show that POP3 is assumed.
        const std::optional<OAuth2Provider> gmail = providerFor(QStringLiteral("pop.gmail.com"), ini);
        QVERIFY(gmail);
        QCOMPARE(gmail->clientId, "1234.apps.example");
        QCOMPARE(gmail->clientSecret, "s3");
        // What the section leaves out stays built in.
        QCOMPARE(gmail->tokenUrl, QUrl("https://oauth2.googleapis.com/token"));
        QCOMPARE(gmail->scope, "https://mail.google.com/");

        // This host is not in the table, so its provider is built from the section alone, and a
        // key the section lacks, such as the device address, stays empty.
        const std::optional<OAuth2Provider> own = providerFor(QStringLiteral("mail.example.org"), ini);
        QVERIFY(own);
        QCOMPARE(own->authorizeUrl, QUrl("https://sso.example.org/auth"));
        QCOMPARE(own->tokenUrl, QUrl("https://sso.example.org/token"));
        QCOMPARE(own->scope, "pop");
        QVERIFY(own->deviceUrl.isEmpty());

        // A section with nothing but a TokenCommand is enough to make a provider; it needs no
        // addresses.
        QCOMPARE(providerFor(QStringLiteral("cmd.example.org"), ini)->tokenCommand, "get-token --mail");
        QVERIFY(!providerFor(QStringLiteral("pop.example.org"), ini));
        // Sections apply to the host they name: the ids given above for other hosts must not show
        // up in this built-in entry.
        QVERIFY(providerFor(QStringLiteral("outlook.office365.com"), ini)->clientId.isEmpty());
        // Looking providers up must leave the user's file as it was, byte for byte.
        QCOMPARE(contentOf(path), before);
    }

    // The rule has two parts: https is allowed to a host elsewhere, and plain http just to this
    // machine, where the token does not cross a network.
    void endpoints_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://login.example.com/token" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/token" << true;
        QTest::newRow("http to localhost") << "http://localhost/token" << true;
        // The brackets belong to the URL's syntax; QUrl::host() gives "::1" without them, which is
        // the form to compare.
        QTest::newRow("http to ::1") << "http://[::1]:99/token" << true;
        QTest::newRow("http elsewhere") << "http://login.example.com/token" << false;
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

    // One address from the section is enough to fail the whole provider, though its token address
    // is still the built-in https one. The text must quote the address, so that the user can find
    // the line in plsr.ini.
    void plainTextOverrideIsRefused() {
        const QString path =
            iniWith("[OAuth2 pop.gmail.com]\nClientId=x\nDeviceUrl=http://sso.example.org/device\n");
        const std::optional<OAuth2Provider> provider =
            providerFor(QStringLiteral("pop.gmail.com"), TIniFile(path));
        QVERIFY(provider);
        QVERIFY(providerProblem(*provider).contains("http://sso.example.org/device"));
    }
};

QTEST_GUILESS_MAIN(TestOAuth2Provider)
#include "tst_oauth2provider.moc"
