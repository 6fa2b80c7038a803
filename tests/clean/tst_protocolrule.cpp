// Which protocol a clean speaks and with which server: "imap://" and "imaps://" in front win,
// then an explicit pop3 or imap, and auto is IMAP only at a provider whose POP3 cannot delete or
// is not offered, reached from the address a person knows.

#include "clean/ChooseServer.h"
#include "clean/ProtocolRule.h"
#include "clean/ProviderTable.h"

#include <QtTest>

using namespace plsr;

Q_DECLARE_METATYPE(plsr::ProtocolChoice)
Q_DECLARE_METATYPE(plsr::MailProtocol)
Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

constexpr MailProtocol Pop3 = MailProtocol::Pop3;
constexpr MailProtocol Imap = MailProtocol::Imap;

// What a clean of the account would reach, before any SRV answer.
ServerChoice serverOf(const QString& typed, ProtocolChoice choice, qint32 port, SecurityMode security) {
    return serverBeforeLookup(accountTarget(typed, choice, security), port);
}

} // namespace

class TestProtocolRule : public QObject {
    Q_OBJECT
private slots:
    void theProtocolAndItsServer_data();
    void theProtocolAndItsServer();
    void autoFollowsTheTableAlone();
};

void TestProtocolRule::theProtocolAndItsServer_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<ProtocolChoice>("choice");
    QTest::addColumn<SecurityMode>("security"); // the setting; the port setting is 110 throughout
    QTest::addColumn<MailProtocol>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<SecurityMode>("reached"); // the security the clean uses
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("provider"); // empty: none known

    const auto Auto = ProtocolChoice::Auto;
    const auto Tls = SecurityMode::Tls;
    const auto Open = SecurityMode::Auto;
    // The addresses people know.
    QTest::newRow("gmail.com") << "alice@gmail.com" << Auto << Open << Imap << "imap.gmail.com" << 993 << Tls
                               << "alice@gmail.com"
                               << "Gmail";
    QTest::newRow("googlemail.com, any case") << "Alice@GoogleMail.COM" << Auto << Open << Imap
                                              << "imap.gmail.com" << 993 << Tls << "Alice@googlemail.com"
                                              << "Gmail";
    QTest::newRow("icloud.com") << "ann@icloud.com" << Auto << Open << Imap << "imap.mail.me.com" << 993
                                << Tls << "ann"
                                << "iCloud Mail";
    QTest::newRow("me.com") << "ann@me.com" << Auto << Open << Imap << "imap.mail.me.com" << 993 << Tls
                            << "ann"
                            << "iCloud Mail";
    QTest::newRow("mac.com") << "ann@mac.com" << Auto << Open << Imap << "imap.mail.me.com" << 993 << Tls
                             << "ann"
                             << "iCloud Mail";
    // Exchange keeps what either protocol deletes recoverable alike: no reason for IMAP.
    QTest::newRow("outlook.com stays POP3") << "bob@outlook.com" << Auto << Open << Pop3
                                            << "outlook.office365.com" << 995 << Tls << "bob@outlook.com"
                                            << "Outlook.com";
    QTest::newRow("Microsoft 365 stays POP3")
        << "bob@contoso.onmicrosoft.com" << Auto << Open << Pop3 << "outlook.office365.com" << 995 << Tls
        << "bob@contoso.onmicrosoft.com"
        << "Microsoft 365";
    QTest::newRow("a provider with POP3 only stays POP3")
        << "kai@web.de" << Auto << Open << Pop3 << "pop3.web.de" << 995 << Tls << "kai@web.de"
        << "WEB.DE";
    // Explicit choices win over the table.
    QTest::newRow("pop3 at Gmail") << "alice@gmail.com" << ProtocolChoice::Pop3 << Open << Pop3
                                   << "pop.gmail.com" << 995 << Tls << "alice@gmail.com"
                                   << "Gmail";
    QTest::newRow("pop3 at iCloud: none offered")
        << "ann@me.com" << ProtocolChoice::Pop3 << Open << Pop3 << "" << 0 << Tls << "ann"
        << "iCloud Mail";
    QTest::newRow("imap at Outlook.com") << "bob@hotmail.com" << ProtocolChoice::Imap << Open << Imap
                                         << "outlook.office365.com" << 993 << Tls << "bob@hotmail.com"
                                         << "Outlook.com";
    QTest::newRow("imap where the table knows no IMAP server: as typed")
        << "kai@web.de" << ProtocolChoice::Imap << Open << Imap << "web.de" << 143 << Open << "kai"
        << "";
    // Prefixes win over every setting.
    QTest::newRow("imap:// over pop3") << "imap://alice@gmail.com" << ProtocolChoice::Pop3 << Open << Imap
                                       << "imap.gmail.com" << 993 << Tls << "alice@gmail.com"
                                       << "Gmail";
    QTest::newRow("IMAPS:// at a host typed") << "  IMAPS://bob@192.0.2.10 " << ProtocolChoice::Pop3 << Open
                                              << Imap << "192.0.2.10" << 993 << Tls << "bob"
                                              << "";
    QTest::newRow("imap:// with a port")
        << "imap://bob@mail.example.org:1143" << Auto << SecurityMode::StartTls << Imap << "mail.example.org"
        << 1143 << SecurityMode::StartTls << "bob"
        << "";
    // Hosts typed.
    QTest::newRow("unknown host under auto")
        << "bob@mail.example.org" << Auto << Open << Pop3 << "mail.example.org" << 110 << Open << "bob"
        << "";
    QTest::newRow("a look-alike of Gmail's domain") << "bob@gmail.com.example.net" << Auto << Open << Pop3
                                                    << "gmail.com.example.net" << 110 << Open << "bob"
                                                    << "";
    QTest::newRow("Gmail's IMAP server typed") << "alice@gmail.com@imap.gmail.com" << Auto << Open << Imap
                                               << "imap.gmail.com" << 993 << Tls << "alice@gmail.com"
                                               << "Gmail";
    QTest::newRow("Gmail's POP3 server typed keeps POP3")
        << "alice@gmail.com@pop.gmail.com" << Auto << Open << Pop3 << "pop.gmail.com" << 110 << Open
        << "alice@gmail.com"
        << "Gmail";
    // outlook.office365.com serves both: typed, it stays POP3 under auto.
    QTest::newRow("Microsoft's shared server typed")
        << "bob@x.org@outlook.office365.com" << Auto << Open << Pop3 << "outlook.office365.com" << 110 << Open
        << "bob@x.org"
        << "Outlook.com";
    // A port after a provider's domain makes it a server typed, as for POP3.
    QTest::newRow("gmail.com with a port is a host typed")
        << "alice@gmail.com:995" << Auto << Open << Pop3 << "gmail.com" << 995 << Open << "alice"
        << "";
    QTest::newRow("a numeric IPv6 address")
        << "bob@[::1]:110" << Auto << Open << Pop3 << "::1" << 110 << Open << "bob"
        << "";
}

void TestProtocolRule::theProtocolAndItsServer() {
    QFETCH(QString, typed);
    QFETCH(ProtocolChoice, choice);
    QFETCH(SecurityMode, security);
    const ServerChoice server = serverOf(typed, choice, 110, security);
    QTEST(server.protocol, "protocol");
    QTEST(server.host, "host");
    QTEST(server.port, "port");
    QTEST(server.security, "reached");
    QTEST(server.login, "login");
    QTEST(server.provider ? QString::fromLatin1(server.provider->name) : QString(), "provider");
}

void TestProtocolRule::autoFollowsTheTableAlone() {
    // A provider of the test's own whose POP3 ignores deletions: auto goes to its IMAP server;
    // the built-in rows are not consulted meanwhile, and are back afterwards.
    constexpr std::array rows{
        ProviderRow{"Test Mail", "example.test", "pop.example.test", 995, SecurityMode::Tls,
                    LoginForm::LocalPart, false, false, false, DeletionHabit::UnlessDownloaded, 0, 0, "", "",
                    "imap.example.test", 1993, ""},
        ProviderRow{"Keeping Mail", "keeping.test", "pop.keeping.test", 995, SecurityMode::Tls,
                    LoginForm::WholeAddress, false, false, false, DeletionHabit::PerWebSetting, 0, 0, "", "",
                    "imap.keeping.test", 993, ""},
    };
    useProviderRows(rows);
    const ServerChoice test =
        serverOf(QStringLiteral("una@example.test"), ProtocolChoice::Auto, 110, SecurityMode::Auto);
    const ServerChoice keeping =
        serverOf(QStringLiteral("una@keeping.test"), ProtocolChoice::Auto, 110, SecurityMode::Auto);
    const ServerChoice gmail =
        serverOf(QStringLiteral("alice@gmail.com"), ProtocolChoice::Auto, 110, SecurityMode::Auto);
    useProviderRows({});
    QCOMPARE(test.protocol, Imap);
    QCOMPARE(test.host, QStringLiteral("imap.example.test"));
    QCOMPARE(test.port, 1993);
    QCOMPARE(test.login, QStringLiteral("una"));
    QCOMPARE(keeping.protocol, Pop3); // keeping what was deleted for a while is no reason
    QCOMPARE(gmail.protocol, Pop3);
    QCOMPARE(gmail.host, QStringLiteral("gmail.com"));
    QCOMPARE(serverOf(QStringLiteral("alice@gmail.com"), ProtocolChoice::Auto, 110, SecurityMode::Auto).host,
             QStringLiteral("imap.gmail.com"));
}

QTEST_GUILESS_MAIN(TestProtocolRule)
#include "tst_protocolrule.moc"
