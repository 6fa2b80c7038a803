// The server of a clean is settled once, at its start, by the session: the SRV records of the
// domain through the real lookup, asked of a name server of the tests' own on loopback; the
// built-in table without asking anything; and the answers reach the connection and the login.

#include "e2e/CleanRig.h"
#include "support/LoopbackDns.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"

#include <QtTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::ProtocolChoice)

class TestServerLookup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void theRealLookupReadsTheRecords();
    void srvAnswersReachTheLogin_data();
    void srvAnswersReachTheLogin();
    void theTableAsksNothing_data();
    void theTableAsksNothing();
    void aProviderWithoutPop3EndsBeforeConnecting();

private:
    std::unique_ptr<LoopbackDns> dns_;
};

namespace {

// The port of the scripted server is known only once it listens: the records take it then.
QHash<QString, QList<DnsSrv>> records(quint16 port) {
    return {
        {QStringLiteral("_pop3._tcp.plain.test"), {{QStringLiteral("mail.plain.test"), port, 0, 0}}},
        {QStringLiteral("_pop3s._tcp.elsewhere.test"), {{QStringLiteral("pop.attacker.test"), port, 0, 0}}},
        {QStringLiteral("_pop3s._tcp.multi.test"),
         {{QStringLiteral("backup.other.test"), 995, 20, 0}, {QStringLiteral("pop.multi.test"), 995, 10, 5}}},
    };
}

// The greeting and login of a server without CAPA, for `user`, with an empty mailbox.
void emptyMailbox(ScriptedPop3Server& server, const QByteArray& user) {
    server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("HELO " + user)
        .send("-ERR Unknown command.")
        .expectLine("USER " + user)
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("STAT")
        .send("+OK 0 0")
        .closeNormally();
}

} // namespace

void TestServerLookup::initTestCase() {
    // The port the records name is any free one; the scripted servers of the cases take theirs.
    dns_ = std::make_unique<LoopbackDns>(records(0));
    if (!dns_->listen())
        QSKIP(qPrintable(QStringLiteral("no port 53 on loopback for the tests' name server: ") +
                         dns_->errorString()));
}

void TestServerLookup::theRealLookupReadsTheRecords() {
    net::SystemHostResolver resolver(dns_->address());
    QObject context;
    std::optional<QList<net::HostResolver::ServiceRecord>> found;
    resolver.lookupService(QStringLiteral("_pop3s._tcp.multi.test"), &context,
                           [&](const QList<net::HostResolver::ServiceRecord>& r) { found = r; });
    QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 5000);
    QCOMPARE(found->size(), 2);
    QStringList seen;
    for (const auto& r : *found)
        seen << QStringLiteral("%1:%2 %3/%4").arg(r.target).arg(r.port).arg(r.priority).arg(r.weight);
    seen.sort();
    QCOMPARE(seen, QStringList({"backup.other.test:995 20/0", "pop.multi.test:995 10/5"}));

    std::optional<QList<net::HostResolver::ServiceRecord>> missing;
    resolver.lookupService(QStringLiteral("_pop3s._tcp.nowhere.test"), &context,
                           [&](const QList<net::HostResolver::ServiceRecord>& r) { missing = r; });
    QTRY_VERIFY_WITH_TIMEOUT(missing.has_value(), 5000);
    QVERIFY(missing->isEmpty());
}

void TestServerLookup::srvAnswersReachTheLogin_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("connectedTo");
    QTest::addColumn<QString>("said");
    QTest::newRow("a server in the domain")
        << "bob@plain.test" << QByteArray("bob@plain.test") << "mail.plain.test"
        << "from the SRV records of plain.test";
    // The record's port is the scripted server's; the domain itself is what the clean reaches,
    // at the port the settings give.
    QTest::newRow("a server outside the domain is not used")
        << "bob@elsewhere.test" << QByteArray("bob") << "elsewhere.test"
        << "not the SRV records' pop.attacker.test";
    QTest::newRow("no records") << "bob@nothing.test" << QByteArray("bob") << "nothing.test"
                                << "";
}

void TestServerLookup::srvAnswersReachTheLogin() {
    QFETCH(QString, account);
    QFETCH(QByteArray, user);
    QFETCH(QString, connectedTo);
    QFETCH(QString, said);

    ScriptedPop3Server server;
    emptyMailbox(server, user);
    QVERIFY(server.listen());
    LoopbackDns dns(records(server.port()));
    QVERIFY(dns.listen());

    CleanRig rig(account, QStringLiteral("pw"), server.port());
    // Addresses from the table: only the name the clean connects to is there.
    auto resolver = TableResolver::loopback({connectedTo});
    resolver->services = std::make_shared<net::SystemHostResolver>(dns.address());
    rig.socket.setResolver(resolver);
    QVERIFY(rig.clean(20000));

    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.boxes, QStringList{"information Mailbox already empty !!"});
    QCOMPARE(resolver->asked, QStringList{connectedTo});
    const QString domain = account.section(u'@', 1);
    QCOMPARE(resolver->askedServices,
             QStringList({QStringLiteral("_pop3s._tcp.") + domain, QStringLiteral("_pop3._tcp.") + domain}));
    const QStringList statuses = rig.window.statusTexts();
    QCOMPARE(statuses.value(0), QStringLiteral("Looking up the POP3 server of ") + domain);
    if (!said.isEmpty())
        QVERIFY2(statuses.value(1).contains(said), qPrintable(statuses.join(u'\n')));
    QVERIFY2(statuses.contains(QStringLiteral("Finding ") + connectedTo), qPrintable(statuses.join(u'\n')));
}

void TestServerLookup::theTableAsksNothing_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<ProtocolChoice>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("said");
    QTest::newRow("Gmail over POP3")
        << "alice@gmail.com" << ProtocolChoice::Pop3 << "pop.gmail.com"
        << "pop.gmail.com:995, TLS, login alice@gmail.com, app password or OAuth2, from the built-in table "
           "(Gmail); Gmail keeps messages that are not downloaded";
    // What Gmail's POP3 keeps is not said over IMAP, where the deletion is real.
    QTest::newRow("Gmail under auto")
        << "alice@gmail.com" << ProtocolChoice::Auto << "imap.gmail.com"
        << "imap.gmail.com:993 over IMAP, TLS, login alice@gmail.com, app password or OAuth2, from the "
           "built-in table (Gmail)";
    QTest::newRow("iCloud under auto")
        << "ann@me.com" << ProtocolChoice::Auto << "imap.mail.me.com"
        << "imap.mail.me.com:993 over IMAP, TLS, login ann, app password, from "
           "the built-in table (iCloud Mail)";
}

void TestServerLookup::theTableAsksNothing() {
    QFETCH(QString, account);
    QFETCH(ProtocolChoice, protocol);
    QFETCH(QString, host);
    dns_->asked.clear();
    CleanRig rig(account, QStringLiteral("pw"), 110);
    rig.state.Protocol = protocol;
    auto resolver = std::make_shared<TableResolver>(Answers());
    resolver->services = std::make_shared<net::SystemHostResolver>(dns_->address());
    rig.socket.setResolver(resolver);
    QVERIFY(rig.clean(20000));
    QCOMPARE(resolver->askedServices, QStringList());
    QCOMPARE(dns_->asked, QStringList());
    QCOMPARE(resolver->asked, QStringList{host});
    QTEST(rig.window.statusTexts().value(0), "said");
}

void TestServerLookup::aProviderWithoutPop3EndsBeforeConnecting() {
    CleanRig rig(QStringLiteral("ann@icloud.com"), QStringLiteral("pw"), 110);
    rig.state.Protocol = ProtocolChoice::Pop3;
    auto resolver = std::make_shared<TableResolver>(Answers());
    rig.socket.setResolver(resolver);
    QVERIFY(rig.clean(5000));
    QCOMPARE(rig.window.boxes, QStringList{"error iCloud Mail offers no POP3 !!"});
    QCOMPARE(resolver->asked, QStringList());
    QCOMPARE(resolver->askedServices, QStringList());
    QCOMPARE(rig.window.outcomes.size(), 1);
    QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Rejected);
}

QTEST_GUILESS_MAIN(TestServerLookup)
#include "tst_serverlookup.moc"
