// Which server an account means: the provider's for a mail domain of the table, the SRV
// records' within the domain, the host as typed otherwise; and a server typed always wins.

#include "clean/ChooseServer.h"

#include <QtTest>

using namespace plsr;

// Feeds account texts through splitAccount() into chooseServer() and compares the host, port,
// security, login and source that come out. The SRV answers are handed in as ready lists, so the
// rows decide what the DNS would have said. Further tests hold when a lookup is wanted at all,
// that the provider table finds its own rows, and which note a choice brings about kept messages.
// The metatype declarations let the two enums travel as columns of the data tables.
Q_DECLARE_METATYPE(plsr::ServerSource)
Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

// The braces pass the values by position, so the order here must stay that of SrvRecord. Priority
// and weight matter only where several records compete, hence the defaults.
SrvRecord srv(const char* target, qint32 port, qint32 priority = 0, qint32 weight = 0) {
    return {QString::fromLatin1(target), port, priority, weight};
}

} // namespace

// Qt Test pairs a slot with its rows by name alone: renaming a test without its _data slot leaves
// it with no data to fetch.
class TestChooseServer : public QObject {
    Q_OBJECT
private slots:
    void chosen_data();
    void chosen();
    void lookupOnlyWhereTheAccountLeavesTheServerOpen_data();
    void lookupOnlyWhereTheAccountLeavesTheServerOpen();
    void everyRowIsReachableByItsDomains();
    void keepersAreSaidBeforeTheClean();
};

void TestChooseServer::chosen_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QList<SrvRecord>>("pop3s");
    QTest::addColumn<QList<SrvRecord>>("pop3");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<SecurityMode>("security");
    QTest::addColumn<QString>("login");
    QTest::addColumn<ServerSource>("source");
    // The SRV target that was turned down and must be told to the user; empty where there is none
    // to tell.
    QTest::addColumn<QString>("unused");

    const QList<SrvRecord> none;
    const auto Typed = ServerSource::Typed;
    const auto Table = ServerSource::Table;
    const auto Srv = ServerSource::Srv;
    const auto Auto = SecurityMode::Auto;
    const auto Tls = SecurityMode::Tls;

    // Values go into the columns by position. Qt stores a string literal streamed into a row as a
    // QString, so the empty one at the end matches its column.
    QTest::newRow("Gmail") << "alice@gmail.com" << none << none << "pop.gmail.com" << 995 << Tls
                           << "alice@gmail.com" << Table << "";
    QTest::newRow("googlemail") << "alice@googlemail.com" << none << none << "pop.gmail.com" << 995 << Tls
                                << "alice@googlemail.com" << Table << "";
    // Only the domain is lowered: the local part keeps its capital, since a server may tell letter
    // case apart there.
    QTest::newRow("letter case of the domain") << "Alice@GMail.COM" << none << none << "pop.gmail.com" << 995
                                               << Tls << "Alice@gmail.com" << Table << "";
    QTest::newRow("Yandex logs in with the local part")
        << "bob@yandex.ru" << none << none << "pop.yandex.com" << 995 << Tls << "bob" << Table << "";
    QTest::newRow("a tenant of Microsoft 365")
        << "bob@contoso.onmicrosoft.com" << none << none << "outlook.office365.com" << 995 << Tls
        << "bob@contoso.onmicrosoft.com" << Table << "";
    // The table's "*.onmicrosoft.com" is no suffix match of any text.
    QTest::newRow("not under onmicrosoft.com")
        << "bob@evilonmicrosoft.com" << none << none << "evilonmicrosoft.com" << 110 << Auto << "bob" << Typed
        << "";
    // The table wins over whatever the DNS says.
    QTest::newRow("table over SRV") << "alice@gmail.com" << QList<SrvRecord>{srv("pop.gmail.com.evil", 995)}
                                    << none << "pop.gmail.com" << 995 << Tls << "alice@gmail.com" << Table
                                    << "";
    // The last @ parts the login from the server, so the login itself may hold one. The security
    // stays the Auto that chosen() passes in, whatever the port.
    QTest::newRow("a server typed wins")
        << "alice@gmail.com@pop.example.org:1995" << none << none << "pop.example.org" << 1995 << Auto
        << "alice@gmail.com" << Typed << "";
    // With a port typed, gmail.com is taken as the host itself although the table has a row for
    // it, and the login shrinks to the local part.
    QTest::newRow("a port typed names the server")
        << "bob@gmail.com:110" << none << none << "gmail.com" << 110 << Auto << "bob" << Typed << "";

    // The target's closing dot, usual in DNS names, is dropped from the host. A pop3s record
    // brings Tls with it, and an SRV choice logs in with the whole address.
    QTest::newRow("SRV pop3s in the domain")
        << "bob@example.org" << QList<SrvRecord>{srv("mail.example.org.", 995)} << none << "mail.example.org"
        << 995 << Tls << "bob@example.org" << Srv << "";
    QTest::newRow("SRV pop3s before pop3")
        << "bob@example.org" << QList<SrvRecord>{srv("tls.example.org", 995)}
        << QList<SrvRecord>{srv("plain.example.org", 110)} << "tls.example.org" << 995 << Tls
        << "bob@example.org" << Srv << "";
    QTest::newRow("SRV pop3 with the setting's security")
        << "bob@example.org" << none << QList<SrvRecord>{srv("pop.example.org", 110)} << "pop.example.org"
        << 110 << Auto << "bob@example.org" << Srv << "";
    QTest::newRow("SRV the domain itself")
        << "bob@example.org" << QList<SrvRecord>{srv("example.org", 995)} << none << "example.org" << 995
        << Tls << "bob@example.org" << Srv << "";
    // Priority 5 beats 10, so b drops out despite its weight of 90; of the two left, c wins with
    // 50 against 1. The heaviest always wins here, with no draw by weight, so the result is
    // repeatable.
    QTest::newRow("SRV lowest priority, then heaviest")
        << "bob@example.org"
        << QList<SrvRecord>{srv("b.example.org", 995, 10, 90), srv("a.example.org", 995, 5, 1),
                            srv("c.example.org", 995, 5, 50)}
        << none << "c.example.org" << 995 << Tls << "bob@example.org" << Srv << "";
    // A lone dot is the standard's way to say that the service is not offered, so pop3 is tried
    // next and no target is noted as unused.
    QTest::newRow("SRV \".\": not offered there")
        << "bob@example.org" << QList<SrvRecord>{srv(".", 0)} << QList<SrvRecord>{srv("pop.example.org", 110)}
        << "pop.example.org" << 110 << Auto << "bob@example.org" << Srv << "";
    // An unsigned answer must not send the password to another domain.
    QTest::newRow("SRV outside the domain")
        << "bob@example.org" << QList<SrvRecord>{srv("pop.attacker.test", 995)} << none << "example.org"
        << 110 << Auto << "bob" << Typed << "pop.attacker.test";
    // As bare text this target ends in "example.org"; only a comparison that includes the dot
    // before the domain keeps it out.
    QTest::newRow("SRV in a look-alike domain")
        << "bob@example.org" << QList<SrvRecord>{srv("pop.evilexample.org", 995)} << none << "example.org"
        << 110 << Auto << "bob" << Typed << "pop.evilexample.org";
    // Once a later record is usable, the target turned down before it is not reported.
    QTest::newRow("SRV outside, then pop3 inside")
        << "bob@example.org" << QList<SrvRecord>{srv("pop.attacker.test", 995)}
        << QList<SrvRecord>{srv("pop.example.org", 110)} << "pop.example.org" << 110 << Auto
        << "bob@example.org" << Srv << "";
    QTest::newRow("no SRV") << "bob@example.org" << none << none << "example.org" << 110 << Auto << "bob"
                            << Typed << "";
}

void TestChooseServer::chosen() {
    QFETCH(QString, account);
    QFETCH(QList<SrvRecord>, pop3s);
    QFETCH(QList<SrvRecord>, pop3);
    const Account parts = splitAccount(account);
    QVERIFY(!parts.error);
    // Both lists have the same type, so swapping them would compile: pop3s comes first.
    const ServiceAnswers answers{pop3s, pop3};
    // Port 110 and Auto are the fallbacks that the rows expect wherever neither the account, the
    // table nor a record sets its own.
    const ServerChoice c = chooseServer(parts, 110, SecurityMode::Auto, &answers);
    QTEST(c.host, "host");
    QTEST(c.port, "port");
    QTEST(c.security, "security");
    QTEST(c.login, "login");
    QTEST(c.source, "source");
    QTEST(c.unusedTarget, "unused");
    QFETCH(QString, unused);
    // Storing the rejected target is not enough: the notes shown to the user must name it too.
    if (!unused.isEmpty())
        QVERIFY2(serverNotes(c).join(u'\n').contains(unused), qPrintable(serverNotes(c).join(u'\n')));
}

void TestChooseServer::lookupOnlyWhereTheAccountLeavesTheServerOpen_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("lookup");
    QTest::newRow("an unknown domain") << "bob@example.org" << true;
    QTest::newRow("a domain of the table") << "bob@gmx.de" << false;
    QTest::newRow("a server typed") << "bob@example.org@pop.example.org" << false;
    QTest::newRow("a port typed") << "bob@example.org:110" << false;
    QTest::newRow("a numeric address") << "bob@192.0.2.10" << false;
    QTest::newRow("an IPv6 address") << "bob@[::1]:110" << false;
    QTest::newRow("a name without a dot") << "bob@mailhost" << false;
    QTest::newRow("localhost") << "bob@localhost" << false;
    // This name has a dot, so the rule for names without one does not cover it.
    QTest::newRow("under localhost") << "bob@pop.localhost" << false;
}

void TestChooseServer::lookupOnlyWhereTheAccountLeavesTheServerOpen() {
    QFETCH(QString, account);
    QTEST(needsServiceLookup(splitAccount(account)), "lookup");
}

// A domain listed in two rows, or shadowed by an earlier one, would lead to the wrong server.
void TestChooseServer::everyRowIsReachableByItsDomains() {
    for (const ProviderRow& row : providerRows()) {
        for (const QString& domain : QString::fromLatin1(row.domains).split(u' ', Qt::SkipEmptyParts)) {
            // mid(1) drops the star but keeps the dot: "*.onmicrosoft.com" is asked as
            // "tenant.onmicrosoft.com".
            const QString asked =
                domain.startsWith(u"*.") ? QStringLiteral("tenant") + domain.mid(1) : domain;
            // Addresses are compared, not contents, so the lookup must return a pointer into the
            // very table that providerRows() gives out.
            QCOMPARE(providerForDomain(asked), &row);
            // The domain of an account is lowered before the search, so a capital in the table
            // could keep a row from being found.
            QCOMPARE(domain, domain.toLower());
        }
    }
}

void TestChooseServer::keepersAreSaidBeforeTheClean() {
    const ServerChoice gmail =
        chooseServer(splitAccount(QStringLiteral("a@gmail.com")), 110, SecurityMode::Auto);
    QCOMPARE(keepsMessagesNote(gmail, false), QStringLiteral("Gmail keeps messages that are not downloaded"));
    // Downloaded, the web setting still decides.
    QCOMPARE(keepsMessagesNote(gmail, true),
             QStringLiteral("Gmail may keep the messages, as its web setting says"));
    const ServerChoice gmx = chooseServer(splitAccount(QStringLiteral("a@gmx.de")), 110, SecurityMode::Auto);
    QCOMPARE(keepsMessagesNote(gmx, false), QString());
    const ServerChoice typedGmail =
        chooseServer(splitAccount(QStringLiteral("a@gmail.com@pop.gmail.com:995")), 110, SecurityMode::Auto);
    // The server was typed, so the choice did not come from the table, yet the note must still
    // appear.
    QVERIFY(!keepsMessagesNote(typedGmail, false).isEmpty());
}

// No application object is created, which suffices while no test here needs an event loop.
QTEST_APPLESS_MAIN(TestChooseServer)
#include "tst_chooseserver.moc"
