// Pressing the button: what is refused before anything is sent, how the account is split, and how
// the connection is pointed and opened.

#include "clean/CleanFixture.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

// Presses the button through btnCleanClick() on a CleanFixture, whose fake window and fake
// connection record what the engine does to them. The window's log keeps boxes, status texts and
// button changes in one sequence, so a test can check their order as well as their wording. A
// refused start must leave the connection untouched. An accepted one either opens a connection or,
// if one is still open to the same host, reuses it with RSET.
class TestCleanStart : public QObject {
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void progressTexts();
    void eachStartConnectsToItsOwnHost();
    void failureLeavesNoConnectionForRset();
    void openConnectionGetsRset();
    void changedHostOnOpenConnectionEndsTheClean();
    void portFromTheSettings();
    void portTypedInTheAccountIsForThisCleanOnly();
    void refusalAfterACleanCarriesNothingOfIt();
};

void TestCleanStart::validation_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("box"); // empty: the clean starts
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("numeric");

    // The fake window records a box as its kind followed by its text, hence the leading "error" in
    // these strings.
    const QString missing = QStringLiteral("error POP3 account or password missing !!");
    const QString noAt = QStringLiteral("error Invalid POP account, it must contains '@' character !!");
    const QString invalid = QStringLiteral("error Invalid POP3 account !!");
    QTest::newRow("empty account") << ""
                                   << "pw" << missing << ""
                                   << "" << false;
    QTest::newRow("blank account") << " \t "
                                   << "pw" << missing << ""
                                   << "" << false;
    QTest::newRow("empty password") << "bob@host"
                                    << "" << missing << ""
                                    << "" << false;
    // A password of blanks counts as missing, just as a blank account does.
    QTest::newRow("password of spaces") << "bob@host"
                                        << "   " << missing << ""
                                        << "" << false;
    // An empty account also lacks an @; the missing text wins, so that test comes first.
    QTest::newRow("both missing, no @") << ""
                                        << "" << missing << ""
                                        << "" << false;
    QTest::newRow("no @") << "bob"
                          << "pw" << noAt << ""
                          << "" << false;
    QTest::newRow("@ first") << "@host"
                             << "pw" << invalid << ""
                             << "" << false;
    QTest::newRow("@ last") << "bob@"
                            << "pw" << invalid << ""
                            << "" << false;
    // Trimming happens before the split: "bob@  " becomes "bob@" and leaves no host.
    QTest::newRow("@ last after trimming") << "bob@  "
                                           << "pw" << invalid << ""
                                           << "" << false;
    // Pasted text may hold line breaks, which would smuggle a command of their own.
    QTest::newRow("line break in the user") << "bob\r\nDELE 1@host"
                                            << "pw" << invalid << ""
                                            << "" << false;
    QTest::newRow("line feed in the host") << "bob@host\nQUIT"
                                           << "pw" << invalid << ""
                                           << "" << false;
    // The NUL is joined on as a QChar because a plain C string would end at it, and the row would
    // then test "bob@ho" instead.
    QTest::newRow("NUL in the account") << QStringLiteral("bob@ho") + QChar(u'\0') + "st"
                                        << "pw" << invalid << ""
                                        << "" << false;
    // The account is fine here, so the box names the password rather than the account.
    QTest::newRow("line break in the password") << "bob@host"
                                                << "pw\r\nDELE 1"
                                                << "error Invalid password"
                                                << ""
                                                << "" << false;
    // Outer spaces go and the host is lowered, but the user keeps its capitals, since a server may
    // tell them apart.
    QTest::newRow("spaces around, letter case") << "  Bob@MailHost "
                                                << "pw"
                                                << ""
                                                << "Bob"
                                                << "mailhost" << false;
    QTest::newRow("numeric address") << "bob@192.0.2.10"
                                     << "pw"
                                     << ""
                                     << "bob"
                                     << "192.0.2.10" << true;
    // The split is at the last @, so a login that is itself a mail address stays whole.
    QTest::newRow("login that is an address") << "bob@example.com@Pop.Example.com"
                                              << "pw"
                                              << ""
                                              << "bob@example.com"
                                              << "pop.example.com" << false;
    // The brackets keep the colons of the address apart from the one before the port. Both
    // brackets and port are gone from the host that results.
    QTest::newRow("bracketed IPv6 is an address") << "bob@[::1]:995"
                                                  << "pw"
                                                  << ""
                                                  << "bob"
                                                  << "::1" << true;
    // Splitting at the last @ leaves an empty host. The start is refused rather than falling back
    // to the earlier @, which would have given bob at example.com.
    QTest::newRow("last @ last") << "bob@example.com@"
                                 << "pw" << invalid << ""
                                 << "" << false;
    QTest::newRow("inner spaces kept") << "Bob Smith@host"
                                       << "pw"
                                       << ""
                                       << "Bob Smith"
                                       << "host" << false;
    // Lowering is limited to ASCII: HOST becomes host while the letter outside A to Z stays a
    // capital.
    QTest::newRow("only A to Z lowered") << "x@\u00c4HOST"
                                         << "pw"
                                         << ""
                                         << "x"
                                         << "\u00c4host" << false;
    // Looks at the characters, not at whether they form a valid address: such a host goes into the
    // address field and skips the lookup.
    QTest::newRow("digits and dashes are numeric") << "x@10-1"
                                                   << "pw"
                                                   << ""
                                                   << "x"
                                                   << "10-1" << true;
}

void TestCleanStart::validation() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, box);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(bool, numeric);

    CleanFixture f;
    f.window.account = account;
    f.window.password = password;
    f.engine.btnCleanClick();

    if (!box.isEmpty()) {
        QCOMPARE(f.window.log, QStringList{box}); // nothing else: not even the button
        QCOMPARE(f.connection.opens, 0);
        // The refusal comes before the account is stored, so the state still holds no user.
        QVERIFY(f.state.POPUser.isEmpty());
        QCOMPARE(f.window.outcomes.size(), 1);
        QCOMPARE(f.window.outcomes[0].end, CleanEnd::Rejected);
        // The outcome carries the bare text; the kind is put back in front to compare it with the
        // recorded box.
        QCOMPARE(QStringLiteral("error ") + f.window.outcomes[0].boxText, box);
        return;
    }
    QVERIFY(f.window.boxes.isEmpty());
    QVERIFY(f.window.outcomes.isEmpty());
    QVERIFY(!f.window.cleanEnabled);
    QCOMPARE(f.state.POPUser, user);
    QCOMPARE(f.state.POPHost, host);
    // Exactly one of the two fields is filled, a name in host or a number in address, and the
    // other must be empty.
    QCOMPARE(f.connection.host, numeric ? QString() : host);
    QCOMPARE(f.connection.address, numeric ? host : QString());
    QCOMPARE(f.connection.opens, 1);
    // The component looks a name up before it connects; a numeric address is connected to at once.
    QStringList shown{QStringLiteral("Finding ") + host, QStringLiteral("Finding ") + host};
    if (numeric)
        shown << QStringLiteral("Connecting to ") + host;
    QCOMPARE(f.window.statusTexts(), shown);
}

void TestCleanStart::progressTexts() {
    CleanFixture f;
    // Differs from the name on purpose, to show that the last text gives the peer's address and
    // not the host as typed.
    f.connection.peer = QStringLiteral("192.0.2.10");
    f.engine.btnCleanClick();
    f.connection.accept();
    // The button goes off before the first status text, so a second press cannot start another
    // clean while this one connects.
    QCOMPARE(f.window.log, QStringList({"enable 0", "status Finding mailhost", "status Finding mailhost",
                                        "status Connecting to mailhost", "status Connected to 192.0.2.10"}));
}

void TestCleanStart::eachStartConnectsToItsOwnHost() {
    CleanFixture f;
    f.engine.btnCleanClick();
    QCOMPARE(f.connection.host, QStringLiteral("mailhost"));
    // Ends the first clean, which the second press needs: it must find no clean running and no
    // open connection.
    f.connectionFails(wsa::ConnectionRefused);
    f.window.account = QStringLiteral("bob@192.0.2.10");
    f.engine.btnCleanClick();
    // The name from the first start has to be cleared, or it would still stand beside the new
    // address.
    QCOMPARE(f.connection.host, QString());
    QCOMPARE(f.connection.address, QStringLiteral("192.0.2.10"));
    QCOMPARE(f.connection.opens, 2);
}

// The socket component closes its connection on every failure (tst_connection_contract), so
// after one the next press connects anew; RSET is for a connection still open at the press.
void TestCleanStart::failureLeavesNoConnectionForRset() {
    CleanFixture f;
    f.startConnected();
    f.connectionFails(wsa::TimedOut);
    f.engine.btnCleanClick();
    // Nothing is sent because the new connection is not up yet; the second open shows that the
    // press started afresh.
    QVERIFY(f.connection.sent.isEmpty());
    QCOMPARE(f.connection.opens, 2);
    QCOMPARE(f.window.status, QStringLiteral("Finding mailhost"));
}

void TestCleanStart::openConnectionGetsRset() {
    CleanFixture f;
    // Sets up a connection left open from before. Host and port must equal those of the fixture's
    // account, since a differing host takes the path tested next.
    f.connection.host = QStringLiteral("mailhost");
    f.connection.port = 110;
    f.connection.isConnected = true;
    f.engine.btnCleanClick();
    QCOMPARE(f.connection.commands(), QStringList{"RSET"});
    QCOMPARE(f.connection.opens, 0);
    // The answer is taken as the greeting of a new dialogue.
    f.serverSays("+OK\r\n");
    // The +OK to RSET moves the dialogue on to HELO just as a greeting would, so the login runs
    // again on the old connection.
    QCOMPARE(f.connection.commands(), QStringList({"RSET", "HELO bob"}));
}

void TestCleanStart::changedHostOnOpenConnectionEndsTheClean() {
    CleanFixture f;
    f.connection.host = QStringLiteral("mailhost");
    f.connection.port = 110;
    f.connection.isConnected = true;
    f.window.account = QStringLiteral("alice@otherhost");
    f.engine.btnCleanClick();
    // The button is switched off and on again within the one press, so the window is left ready
    // for the next.
    QCOMPARE(f.window.log, QStringList({"enable 0", "enable 1", "clear"})); // no box
    QVERIFY(f.connection.sent.isEmpty());
    // The new user is already stored although the connection still points at the old host.
    QCOMPARE(f.state.POPUser, QStringLiteral("alice"));
    QCOMPARE(f.state.Step, qint32(AwaitGreeting));
    QCOMPARE(f.connection.host, QStringLiteral("mailhost"));
}

void TestCleanStart::portFromTheSettings() {
    CleanFixture f;
    f.state.POPPort = 995;
    f.engine.btnCleanClick();
    QCOMPARE(f.connection.port, 995);
    // CleanPort is the port of the clean in hand, taken from POPPort when the account names none.
    QCOMPARE(f.state.CleanPort, 995);
}

void TestCleanStart::portTypedInTheAccountIsForThisCleanOnly() {
    CleanFixture f;
    f.window.account = QStringLiteral("bob@mailhost:2110");
    f.engine.btnCleanClick();
    QCOMPARE(f.connection.port, 2110);
    QCOMPARE(f.state.CleanPort, 2110);
    QCOMPARE(f.state.POPPort, 110); // the settings keep theirs
    // The port is split off before the host is shown or looked up.
    QCOMPARE(f.window.status, QStringLiteral("Finding mailhost"));

    // Finishes the clean on port 2110 so that a second one can start. Without a typed port it must
    // go back to 110 from the settings, not reuse 2110.
    f.connectionFails(wsa::ConnectionRefused);
    f.window.account = QStringLiteral("bob@mailhost");
    f.engine.btnCleanClick();
    QCOMPARE(f.connection.port, 110);
    QCOMPARE(f.state.CleanPort, 110);
}

void TestCleanStart::refusalAfterACleanCarriesNothingOfIt() {
    // A front end that repeats cleans reads the counts of each outcome: a refused start has none.
    CleanFixture f(false);
    f.startConnected();
    // Plays a full clean of one message: the login, a STAT of 1 message and 10 bytes, one DELE and
    // the QUIT. That leaves a count, a mark and a confirmed QUIT which the next outcome could
    // wrongly repeat.
    f.play(loginReplies() + QByteArrayList{"+OK 1 10\r\n", "+OK\r\n", QuitAccepted});
    // An empty password makes the second press a refusal before anything is sent.
    f.window.password.clear();
    f.engine.btnCleanClick();
    QCOMPARE(f.window.outcomes.size(), 2);
    const CleanOutcome& refused = f.window.outcomes[1];
    QCOMPARE(refused.end, CleanEnd::Rejected);
    // Would be 1, as would marked, if the outcome of the earlier clean were not reset before the
    // account is checked.
    QCOMPARE(refused.count, 0);
    QCOMPARE(refused.marked, 0);
    QVERIFY(!refused.quitConfirmed);
    QVERIFY(refused.serverReply.isEmpty());
}

// Runs without an application object, hence without an event loop: the fakes are driven by direct
// calls, and code under test must not come to rely on queued events or timers.
QTEST_APPLESS_MAIN(TestCleanStart)
#include "tst_cleanstart.moc"
