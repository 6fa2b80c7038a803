// The account field read into user, host and port: the split at the last "@", the port part and
// the bracketed IPv6 form, and every shape that must be refused with its own text.

#include "clean/AccountSplit.h"

#include <QTest>

using namespace plsr;

// Checks splitAccount() against a table of accounts, one run of split() for each row. Qt Test
// pairs the two slots by name: split_data() fills the table, then split() fetches the columns by
// their declared names. A row expects either an error text or the parts of an accepted account,
// and an empty error column marks the second kind.
class TestAccountSplit : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
};

void TestAccountSplit::split_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("bracketed");

    const QString noAt = QStringLiteral("Invalid POP account, it must contains '@' character !!");
    const QString invalid = QStringLiteral("Invalid POP3 account !!");
    // Values are streamed by position, so both helpers must keep the order and types of the
    // columns above. Port 0 means that the account named no port; a typed ":0" is refused below,
    // so the two can't be confused.
    auto ok = [](const char* name, const char* account, const char* user, const char* host, int port,
                 bool bracketed = false) {
        QTest::newRow(name) << QString::fromUtf8(account) << QString() << QString::fromUtf8(user)
                            << QString::fromUtf8(host) << port << bracketed;
    };
    auto bad = [](const char* name, const char* account, const QString& error) {
        QTest::newRow(name) << QString::fromUtf8(account) << error << QString() << QString() << 0 << false;
    };

    ok("plain", "Bob@MailHost", "Bob", "mailhost", 0);
    ok("login that is an address", "bob@example.com@pop.example.com", "bob@example.com", "pop.example.com",
       0);
    ok("address login and port", "bob@example.com@pop.example.com:995", "bob@example.com", "pop.example.com",
       995);
    ok("lowest port", "bob@host:1", "bob", "host", 1);
    ok("highest port", "bob@host:65535", "bob", "host", 65535);
    ok("leading zero in the port", "bob@host:0995", "bob", "host", 995);
    ok("numeric host and port", "bob@192.0.2.10:110", "bob", "192.0.2.10", 110);
    ok("IPv6 in brackets with port", "bob@[2001:DB8::1]:995", "bob", "2001:db8::1", 995, true);
    ok("IPv6 in brackets without port", "bob@[::1]", "bob", "::1", 0, true);
    // Without brackets, more than one colon means no port is split off: "2001:db8::1" is all host,
    // with port 0.
    ok("several colons taken whole", "bob@2001:db8::1", "bob", "2001:db8::1", 0);
    ok("inner spaces and case kept in the user", "Bob Smith@host", "Bob Smith", "host", 0);
    // The last "@" is at index 2, so the user keeps the first one: "a@".
    ok("user holding a double @", "a@@host", "a@", "host", 0);

    bad("no @", "bob", noAt);
    bad("@ first", "@host", invalid);
    bad("@ first, another later", "@bob@host", invalid);
    bad("@ last", "bob@", invalid);
    bad("last @ last", "bob@example.com@", invalid);
    bad("port 0", "bob@host:0", invalid);
    bad("port out of range", "bob@host:65536", invalid);
    bad("port far out of range", "bob@host:99999999999", invalid);
    bad("port not a number", "bob@host:pop3", invalid);
    // QString::toInt() would take a leading sign or space, so these two rows hold the port to bare
    // digits.
    bad("port with a sign", "bob@host:+995", invalid);
    bad("port with a space", "bob@host: 995", invalid);
    bad("empty port", "bob@host:", invalid);
    bad("port without host", "bob@:995", invalid);
    bad("empty brackets", "bob@[]:995", invalid);
    bad("unclosed bracket", "bob@[::1:995", invalid);
    bad("text after the brackets", "bob@[::1]995", invalid);
    bad("bad port after the brackets", "bob@[::1]:x", invalid);
    // The user goes out in a USER command, where a line break would end it and turn "DELE 1" into
    // a command of its own.
    bad("line break in the user", "bob\r\nDELE 1@host", invalid);
    bad("line feed in the host", "bob@host\nQUIT", invalid);
}

void TestAccountSplit::split() {
    QFETCH(QString, account);
    QFETCH(QString, error);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, bracketed);

    const Account a = splitAccount(account);
    // A mismatch here leaves the function at once, so the parts are compared only for an account
    // accepted as expected.
    QCOMPARE(a.error ? a.error->toString() : QString(), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(a.user, user);
    QCOMPARE(a.host, host);
    QCOMPARE(a.port, port);
    QCOMPARE(a.bracketed, bracketed);
}

QTEST_APPLESS_MAIN(TestAccountSplit)
#include "tst_accountsplit.moc"
