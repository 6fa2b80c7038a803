// The capability lists of real servers read into one value: a tag misread turns TLS off, keeps a
// window of DELE from a server that could take it, or sends one to a server that cannot.

#include "clean/Capabilities.h"
#include "clean/CleanFixture.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Feeds capability lines to parseCapabilities and compares the result with an expected
// Capabilities value, one table row per server or odd form, then runs two cleans on one fixture to
// see where the engine keeps such values. The metatype declaration lets Capabilities travel as a
// column of the test table. Columns are declared first, then serverRows and oddFormRows stream
// their rows into them, and the test function fetches each row by column name. An expected value
// names just the fields its lines should set, so a field set by mistake fails the row too.
Q_DECLARE_METATYPE(plsr::Capabilities)

namespace plsr {
// What QCOMPARE prints when two values differ.
char* toString(const Capabilities& c) {
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to live in the
    // namespace of Capabilities. Absent fields are left out: the first Dovecot row prints as STLS
    // PIPELINING UIDL TOP USER RESP-CODES AUTH-RESP-CODE SASL(PLAIN,LOGIN).
    QStringList parts;
    const auto flag = [&parts](bool on, const char* name) {
        if (on)
            parts << QLatin1String(name);
    };
    flag(c.stls, "STLS");
    flag(c.pipelining, "PIPELINING");
    flag(c.uidl, "UIDL");
    flag(c.top, "TOP");
    flag(c.user, "USER");
    flag(c.respCodes, "RESP-CODES");
    flag(c.authRespCode, "AUTH-RESP-CODE");
    if (!c.saslMechanisms.isEmpty())
        parts << QStringLiteral("SASL(") + c.saslMechanisms.join(u',') + u')';
    // Tests whether a delay was listed, not whether it is above zero: a listed 0 prints as
    // LOGIN-DELAY(0), and 900 with the per-user mark as LOGIN-DELAY(900 USER).
    if (c.loginDelay)
        parts << QStringLiteral("LOGIN-DELAY(%1%2)")
                     .arg(c.loginDelay->seconds)
                     .arg(c.loginDelay->perUser ? " USER" : "");
    // Two levels of optional: no expire means the tag was not listed, while an expire without days
    // means NEVER. A figure of 0 days is a third case and prints as EXPIRE(0).
    if (c.expire)
        parts << QStringLiteral("EXPIRE(%1%2)")
                     .arg(c.expire->days ? QString::number(*c.expire->days) : QStringLiteral("NEVER"))
                     .arg(c.expire->perUser ? " USER" : "");
    if (!c.implementation.isEmpty())
        parts << QStringLiteral("IMPLEMENTATION(") + c.implementation + u')';
    // QTest::toString returns a newly allocated copy, which the test framework deletes after
    // printing, so the text outlives the local list.
    return QTest::toString(parts.join(u' '));
}
} // namespace plsr

class TestCapabilities : public QObject {
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void aCleanKeepsBothListsApart();
};

namespace {

using Delay = Capabilities::LoginDelay;
using Expiry = Capabilities::Expiry;

// Needs the columns of lists_data() in place, and streams the lines first, then the expected
// value, in column order.
void serverRows() {
    // Each as the server sends it over a plain connection before the login, and where it lists
    // more after the login, that list too.
    QTest::newRow("Dovecot")
        << QByteArrayList{"CAPA", "TOP", "UIDL", "RESP-CODES", "PIPELINING", "AUTH-RESP-CODE", "STLS", "USER",
                          "SASL PLAIN LOGIN"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .user = true,
                        .respCodes = true, .authRespCode = true, .saslMechanisms = {"PLAIN", "LOGIN"}};
    // disable_plaintext_auth: nothing to log in with until TLS is up.
    QTest::newRow("Dovecot, no plain-text login")
        << QByteArrayList{"CAPA", "TOP", "UIDL", "RESP-CODES", "PIPELINING", "AUTH-RESP-CODE", "STLS", "SASL"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .respCodes = true,
                        .authRespCode = true};
    // X-GOOGLE-RICO matches no known tag and must leave no trace. EXPIRE 0 has to arrive as a
    // present figure of 0 days, not as a missing one.
    QTest::newRow("Gmail")
        << QByteArrayList{"USER", "RESP-CODES", "EXPIRE 0", "LOGIN-DELAY 300", "TOP", "UIDL", "X-GOOGLE-RICO",
                          "SASL PLAIN XOAUTH2 OAUTHBEARER"}
        << Capabilities{.uidl = true, .top = true, .user = true, .respCodes = true,
                        .saslMechanisms = {"PLAIN", "XOAUTH2", "OAUTHBEARER"},
                        .loginDelay = Delay{300, false}, .expire = Expiry{0, false}};
    QTest::newRow("Office 365") << QByteArrayList{"TOP", "UIDL", "SASL PLAIN XOAUTH2", "USER"}
                                << Capabilities{.uidl = true, .top = true, .user = true,
                                                .saslMechanisms = {"PLAIN", "XOAUTH2"}};
    QTest::newRow("GNU Mailutils")
        << QByteArrayList{"TOP", "USER", "UIDL", "RESP-CODES", "PIPELINING", "AUTH-RESP-CODE", "EXPIRE NEVER",
                          "STLS", "IMPLEMENTATION GNU Mailutils 3.17"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .user = true,
                        .respCodes = true, .authRespCode = true, .expire = Expiry{std::nullopt, false},
                        .implementation = "GNU Mailutils 3.17"};
    // The USER behind a figure sets that figure's perUser; the user flag comes from the separate
    // USER line.
    QTest::newRow("GNU Mailutils, a delay for some users")
        << QByteArrayList{"TOP", "USER", "UIDL", "RESP-CODES", "PIPELINING", "LOGIN-DELAY 900 USER",
                          "EXPIRE 30 USER", "STLS"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .user = true,
                        .respCodes = true, .loginDelay = Delay{900, true}, .expire = Expiry{30, true}};
    // The same tags without the USER suffix, so both perUser marks are false.
    QTest::newRow("GNU Mailutils, after the login: this user's figures")
        << QByteArrayList{"TOP", "USER", "UIDL", "RESP-CODES", "PIPELINING", "LOGIN-DELAY 1800", "EXPIRE 60"}
        << Capabilities{.pipelining = true, .uidl = true, .top = true, .user = true, .respCodes = true,
                        .loginDelay = Delay{1800, false}, .expire = Expiry{60, false}};
    QTest::newRow("Courier")
        << QByteArrayList{"STLS", "TOP", "USER", "LOGIN-DELAY 10", "PIPELINING", "UIDL",
                          "IMPLEMENTATION Courier Mail Server"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .user = true,
                        .loginDelay = Delay{10, false}, .implementation = "Courier Mail Server"};
    // Mechanisms are expected in the order the server lists them, here LOGIN before PLAIN.
    QTest::newRow("Courier over TLS: SASL once secured")
        << QByteArrayList{"TOP", "USER", "LOGIN-DELAY 10", "PIPELINING", "UIDL", "SASL LOGIN PLAIN CRAM-MD5",
                          "IMPLEMENTATION Courier Mail Server"}
        << Capabilities{.pipelining = true, .uidl = true, .top = true, .user = true,
                        .saslMechanisms = {"LOGIN", "PLAIN", "CRAM-MD5"}, .loginDelay = Delay{10, false},
                        .implementation = "Courier Mail Server"};
    // LOGIN-DELAY 0 is a delay that was listed, so the expected value holds Delay{0, false} rather
    // than none.
    QTest::newRow("Cyrus")
        << QByteArrayList{"SASL PLAIN LOGIN SCRAM-SHA-256 SCRAM-SHA-1 DIGEST-MD5 CRAM-MD5",
                          "STLS", "EXPIRE NEVER", "LOGIN-DELAY 0", "TOP", "UIDL", "PIPELINING", "RESP-CODES",
                          "AUTH-RESP-CODE", "USER", "IMPLEMENTATION Cyrus POP3 3.4.4"}
        << Capabilities{.stls = true, .pipelining = true, .uidl = true, .top = true, .user = true,
                        .respCodes = true, .authRespCode = true,
                        .saslMechanisms = {"PLAIN", "LOGIN", "SCRAM-SHA-256", "SCRAM-SHA-1", "DIGEST-MD5",
                                           "CRAM-MD5"},
                        .loginDelay = Delay{0, false}, .expire = Expiry{std::nullopt, false},
                        .implementation = "Cyrus POP3 3.4.4"};
    QTest::newRow("a server that lists nothing") << QByteArrayList{} << Capabilities{};
}

void oddFormRows() {
    QTest::newRow("tags in any case, mechanisms upper-cased")
        << QByteArrayList{"stls", "Pipelining", "sasl plain xoauth2", "Login-Delay 60 user"}
        << Capabilities{.stls = true, .pipelining = true, .saslMechanisms = {"PLAIN", "XOAUTH2"},
                        .loginDelay = Delay{60, true}};
    // Tabs separate words as spaces do. The implementation text loses its outer blanks but keeps
    // the two spaces inside it.
    QTest::newRow("blanks around and between words")
        << QByteArrayList{"  STLS ", "\tPIPELINING\t", "SASL  PLAIN\tLOGIN ", "IMPLEMENTATION  Some  Server "}
        << Capabilities{.stls = true, .pipelining = true, .saslMechanisms = {"PLAIN", "LOGIN"},
                        .implementation = "Some  Server"};
    // A tag is the first word of its line, and the whole of it.
    QTest::newRow("only the first word is a tag")
        << QByteArrayList{"X-NOTE STLS PIPELINING", "STLSX", "PIPELINING-LATER", "", "USERS"}
        << Capabilities{};
    // The second line adds to the first instead of replacing it, and plain counts as a repeat of
    // PLAIN because case is levelled before the comparison.
    QTest::newRow("SASL over two lines, a mechanism listed twice")
        << QByteArrayList{"SASL PLAIN", "SASL plain XOAUTH2"}
        << Capabilities{.saslMechanisms = {"PLAIN", "XOAUTH2"}};
    // A figure that does not read says nothing, and does not undo one that did.
    QTest::newRow("figures that do not read")
        << QByteArrayList{"LOGIN-DELAY", "LOGIN-DELAY soon", "LOGIN-DELAY -5", "LOGIN-DELAY +5",
                          "LOGIN-DELAY 2147483648", "EXPIRE", "EXPIRE sometimes", "EXPIRE 5 USER EXTRA",
                          "EXPIRE 5 GROUP"}
        << Capabilities{};
    // The word never is a figure for EXPIRE alone; after LOGIN-DELAY it does not read, and the 120
    // stays.
    QTest::newRow("a good figure, then a bad one")
        << QByteArrayList{"LOGIN-DELAY 120", "LOGIN-DELAY never", "EXPIRE 3", "EXPIRE 3.5"}
        << Capabilities{.loginDelay = Delay{120, false}, .expire = Expiry{3, false}};
    // 2147483647 is the largest signed 32-bit value; one more is refused in the rows above.
    QTest::newRow("the largest figures")
        << QByteArrayList{"LOGIN-DELAY 2147483647", "EXPIRE never user"}
        << Capabilities{.loginDelay = Delay{2147483647, false}, .expire = Expiry{std::nullopt, true}};
}

} // namespace

void TestCapabilities::lists_data() {
    // The column names and types must match the QFETCH calls in lists(), and the columns must
    // exist before the first newRow.
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<Capabilities>("expected");
    serverRows();
    oddFormRows();
}

void TestCapabilities::lists() {
    QFETCH(QByteArrayList, lines);
    QFETCH(Capabilities, expected);
    QCOMPARE(parseCapabilities(lines), expected);
}

void TestCapabilities::aCleanKeepsBothListsApart() {
    // The list before the login is the one TLS was decided on, the one after it the one
    // pipelining was: neither overwrites the other, and the next clean starts knowing nothing.
    CleanFixture f(false);
    // With both modes on Auto the clean sends CAPA twice, once on each side of the login.
    f.state.Security = SecurityMode::Auto;
    f.state.Pipelining = PipeliningMode::Auto;
    f.startConnected();
    // Each reply answers one command, after the greeting: the first list answers CAPA, -ERR
    // refuses HELO, two +OK take USER and PASS, the second list answers the second CAPA, and +OK 0
    // 0 answers STAT and ends the clean. The first list has no STLS, so no such command comes
    // before HELO.
    f.play({"+OK ready\r\n", "+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n", "-ERR Unknown command.\r\n", "+OK\r\n",
            "+OK Logged in.\r\n", "+OK\r\nPIPELINING\r\nEXPIRE 30\r\n.\r\n", "+OK 0 0\r\n"});
    QCOMPARE(f.connection.commands(),
             (QStringList{"CAPA", "HELO bob", "USER bob", "PASS secret", "CAPA", "STAT"}));
    QCOMPARE(f.window.outcomes.size(), 1);
    // A reference into the outcomes, used up before the second clean appends its own, since
    // appending may move the elements.
    const ServerCapabilities& kept = f.window.outcomes[0].capabilities;
    // The optional wrapper makes a list that was never stored differ from one that was stored
    // empty.
    QCOMPARE(kept.beforeLogin, std::optional(Capabilities{.user = true, .saslMechanisms = {"PLAIN"}}));
    QCOMPARE(kept.afterLogin,
             std::optional(Capabilities{.pipelining = true, .expire = Expiry{30, false}}));

    // CAPA refused before the login, not asked after it.
    f.state.Pipelining = PipeliningMode::Off;
    f.startConnected();
    // One reply fewer than before: the first -ERR refuses CAPA, the second HELO, and with
    // pipelining off STAT follows PASS directly.
    f.play({"+OK ready\r\n", "-ERR\r\n", "-ERR\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"});
    QCOMPARE(f.window.outcomes.size(), 2);
    // The first clean filled both lists on this same engine, so a value carried over would show
    // here. A refused CAPA leaves no list at all, not an empty one.
    QVERIFY(!f.window.outcomes[1].capabilities.beforeLogin);
    QVERIFY(!f.window.outcomes[1].capabilities.afterLogin);
}

QTEST_APPLESS_MAIN(TestCapabilities)
#include "tst_capabilities.moc"
