// plsr-clean --show-server: the server a clean would use and where it came from, printed without
// connecting anywhere, for the rows of the built-in table and for servers typed.

#include "cli/PlsrCleanRun.h"

#include <QtTest>

using namespace plsr::test;

// Runs the real plsr-clean with --show-server and compares its exit status, standard output and
// standard error byte for byte with what is expected. The rows in printed_data() each pair an
// account, with options after it, and the lines of a settings file with the whole output.
// printed() turns one row into a config file and a command line, waits for the process to end,
// then compares. A separate slot covers an account that is refused. Each run gets a temporary home
// of its own, so the rows share no state and their order does not matter.
class TestPlsrCleanShowServer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with printed() by the _data suffix and calls it first; without it
    // the QFETCH lines there would find no columns.
    void printed_data();
    void printed();
    void aRefusedAccountIsAMistake();
};

void TestPlsrCleanShowServer::printed_data() {
    // The values streamed into each row follow the order of these columns, and their names and
    // types must match what printed() fetches.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("settings");
    // The complete standard output, so the order of the notes and the last newline count too.
    QTest::addColumn<QByteArray>("out");

    // Gmail and iCloud are cleaned over IMAP unless POP3 is asked for; their POP3 side first.
    QTest::newRow("Gmail, POP3 asked for")
        << "alice@gmail.com" << QByteArray("Protocol=pop3\n")
        << QByteArray(
               "Protocol: POP3\nHost: pop.gmail.com\nPort: 995\nSecurity: TLS\nLogin: alice@gmail.com\n"
               "Sign-in: app password or OAuth2\nSource: table (Gmail)\n"
               "Note: POP must first be switched on in the web settings of Gmail.\n"
               "Note: Gmail takes an app password or OAuth2, not the account's password.\n"
               "Note: Gmail ignores the deletion of a message that was not downloaded.\n"
               "Note: Its web setting \"When messages are accessed with POP\" decides what "
               "becomes of deleted messages.\n");
    QTest::newRow("Hotmail")
        << "bob@hotmail.com" << QByteArray()
        << QByteArray("Protocol: POP3\nHost: outlook.office365.com\nPort: 995\nSecurity: TLS\n"
                      "Login: bob@hotmail.com\nSign-in: OAuth2\nSource: table (Outlook.com)\n"
                      "Note: POP must first be switched on in the web settings of Outlook.com.\n"
                      "Note: Outlook.com takes an OAuth2 sign-in, not the account's password.\n"
                      "Note: Its web setting \"Let apps and devices delete messages from "
                      "Outlook\" decides what becomes of deleted messages.\n");
    QTest::newRow("Yandex: the local part")
        << "ivan@yandex.ru" << QByteArray()
        << QByteArray("Protocol: POP3\nHost: pop.yandex.com\nPort: 995\nSecurity: TLS\n"
                      "Login: ivan\nSign-in: app password\n"
                      "Source: table (Yandex Mail)\n"
                      "Note: POP must first be switched on in the web "
                      "settings of Yandex Mail.\n"
                      "Note: Yandex Mail takes an app password, not the "
                      "account's password.\n");
    QTest::newRow("web.de: its login delay")
        << "kai@web.de" << QByteArray()
        << QByteArray("Protocol: POP3\nHost: pop3.web.de\nPort: 995\nSecurity: TLS\n"
                      "Login: kai@web.de\nSign-in: app password\n"
                      "Source: table (WEB.DE)\n"
                      "Note: POP must first be switched on in the web "
                      "settings of WEB.DE.\n"
                      "Note: WEB.DE takes an app password, not the account's "
                      "password.\n"
                      "Note: WEB.DE allows one check every 15 minutes.\n");
    QTest::newRow("GMX .com")
        << "lea@gmx.com" << QByteArray()
        << QByteArray("Protocol: POP3\nHost: pop.gmx.com\nPort: 995\nSecurity: TLS\nLogin: lea@gmx.com\n"
                      "Sign-in: app password\nSource: table (GMX)\n"
                      "Note: POP must first be switched on in the web settings of GMX.\n"
                      "Note: GMX takes an app password, not the account's password.\n");
    // With no host to name, the port, security, login and sign-in lines are absent, yet the run
    // still has to end with status 0. The value is in capitals here and in small letters in the
    // Gmail row: both are accepted.
    QTest::newRow("iCloud, POP3 asked for")
        << "ann@me.com" << QByteArray("Protocol=POP3\n")
        << QByteArray("Protocol: POP3\nHost: none (iCloud Mail offers no POP3)\nSource: table (iCloud Mail)\n"
                      "Note: iCloud Mail offers no POP3: Protocol auto or imap cleans it over IMAP.\n");
    // %source is a mark for the rows to fill in: "table (Gmail)" when the server is looked up,
    // "typed" when the account names it. A row that left it in would be compared with the literal
    // mark.
    const QByteArray gmailImap(
        "Protocol: IMAP\nHost: imap.gmail.com\nPort: 993\nSecurity: TLS\n"
        "Login: alice@gmail.com\nSign-in: app password or OAuth2\nSource: %source\n"
        "Note: Gmail ignores a POP3 deletion of a message that was not downloaded: its "
        "mailbox is cleaned over IMAP.\n"
        "Note: Gmail takes an app password or OAuth2, not the account's password.\n");
    // QByteArray::replace() changes the array it is called on, hence the copy of the constant
    // first.
    const QByteArray fromTable = QByteArray(gmailImap).replace("%source", "table (Gmail)");
    QTest::newRow("Gmail") << "alice@gmail.com" << QByteArray() << fromTable;
    // The address occurs once in the text, in the login line, so this swaps nothing else: the
    // other domain must give the same server, source and notes.
    QTest::newRow("googlemail.com") << "alice@googlemail.com" << QByteArray()
                                    << QByteArray(fromTable).replace("alice@gmail.com",
                                                                     "alice@googlemail.com");
    // The settings' port and security are POP3's: the table's IMAP server keeps its own.
    QTest::newRow("Gmail, imap asked for, over the settings' port")
        << "alice@gmail.com --protocol imap" << QByteArray("Port=110\nSecurity=starttls\nProtocol=pop3\n")
        << fromTable;
    // The scheme typed before the account outranks the settings, and it must not show up in the
    // login.
    QTest::newRow("Gmail, imaps:// over Protocol=pop3")
        << "imaps://alice@gmail.com" << QByteArray("Protocol=pop3\n") << fromTable;
    QTest::newRow("Gmail's IMAP server typed") << "alice@gmail.com@imap.gmail.com" << QByteArray()
                                               << QByteArray(gmailImap).replace("%source", "typed");
    // One text serves three domains, because the login printed is the bare "ann" and holds no
    // domain.
    const QByteArray iCloud("Protocol: IMAP\nHost: imap.mail.me.com\nPort: 993\nSecurity: TLS\nLogin: ann\n"
                            "Sign-in: app password\nSource: table (iCloud Mail)\n"
                            "Note: iCloud Mail offers no POP3: its mailbox is cleaned over IMAP.\n"
                            "Note: iCloud Mail takes an app password, not the account's password.\n");
    QTest::newRow("iCloud") << "ann@icloud.com" << QByteArray() << iCloud;
    QTest::newRow("me.com") << "ann@me.com" << QByteArray() << iCloud;
    QTest::newRow("mac.com") << "ann@mac.com" << QByteArray() << iCloud;
    // Microsoft keeps POP3's deletions recoverable as it keeps IMAP's: auto stays POP3 (above).
    QTest::newRow("Hotmail, imap asked for")
        << "bob@hotmail.com --protocol imap" << QByteArray()
        << QByteArray("Protocol: IMAP\nHost: outlook.office365.com\nPort: 993\nSecurity: TLS\n"
                      "Login: bob@hotmail.com\nSign-in: OAuth2\nSource: table (Outlook.com)\n"
                      "Note: Outlook.com takes an OAuth2 sign-in, not the account's password.\n");
    QTest::newRow("a host nothing is known of, under auto")
        << "bob@mailhost" << QByteArray("Protocol=auto\n")
        << QByteArray("Protocol: POP3\nHost: mailhost\nPort: 110\nSecurity: STLS when offered\n"
                      "Login: bob\nSign-in: password\nSource: typed\n");
    // The scheme is accepted in capitals, and Port=2110 must not replace 993.
    QTest::newRow("imaps:// at a host nothing is known of")
        << "IMAPS://bob@192.0.2.10" << QByteArray("Port=2110\n")
        << QByteArray("Protocol: IMAP\nHost: 192.0.2.10\nPort: 993\nSecurity: TLS\n"
                      "Login: bob\nSign-in: password\nSource: typed\n");
    QTest::newRow("imap:// at a host nothing is known of")
        << "imap://bob@192.0.2.10" << QByteArray("Security=none\n")
        << QByteArray("Protocol: IMAP\nHost: 192.0.2.10\nPort: 143\nSecurity: plain text\n"
                      "Login: bob\nSign-in: password\nSource: typed\n");
    // As a POP3 host this name is not tied to Gmail: a plain password, port 110 and no notes are
    // expected, unlike pop.gmail.com:995 in the next row.
    QTest::newRow("pop3 asked for at Gmail's IMAP server")
        << "alice@gmail.com@imap.gmail.com --protocol pop3" << QByteArray()
        << QByteArray("Protocol: POP3\nHost: imap.gmail.com\nPort: 110\nSecurity: STLS when offered\n"
                      "Login: alice@gmail.com\nSign-in: password\nSource: typed\n");
    // A server typed wins over the table, and the provider it belongs to is still known.
    QTest::newRow("typed server of a provider")
        << "alice@gmail.com@pop.gmail.com:995" << QByteArray()
        << QByteArray(
               "Protocol: POP3\nHost: pop.gmail.com\nPort: 995\nSecurity: TLS\nLogin: alice@gmail.com\n"
               "Sign-in: app password or OAuth2\nSource: typed\n"
               "Note: POP must first be switched on in the web settings of Gmail.\n"
               "Note: Gmail takes an app password or OAuth2, not the account's password.\n"
               "Note: Gmail ignores the deletion of a message that was not downloaded.\n"
               "Note: Its web setting \"When messages are accessed with POP\" decides what becomes of "
               "deleted messages.\n");
    // The settings' port and security apply to a server typed, and only there.
    QTest::newRow("typed server, the settings' port")
        << "bob@192.0.2.10" << QByteArray("Port=2110\nSecurity=starttls\n")
        << QByteArray("Protocol: POP3\nHost: 192.0.2.10\nPort: 2110\nSecurity: STLS\n"
                      "Login: bob\nSign-in: password\nSource: typed\n");
    QTest::newRow("table over the settings' port")
        << "bob@aol.com" << QByteArray("Port=2110\nSecurity=none\n")
        << QByteArray("Protocol: POP3\nHost: pop.aol.com\nPort: 995\nSecurity: TLS\n"
                      "Login: bob@aol.com\nSign-in: app password\n"
                      "Source: table (AOL Mail)\n"
                      "Note: AOL Mail takes an app password, not the "
                      "account's password.\n");
}

void TestPlsrCleanShowServer::printed() {
    QFETCH(QString, account); // and options after it
    QFETCH(QByteArray, settings);
    // Declared before the run, so it is destroyed after it: the directory outlives the process
    // object that uses it.
    QTemporaryDir home;
    // With empty settings the file holds just the section header, so those rows show the defaults.
    const QString ini = writeFile(home, QStringLiteral("plsr.ini"), "[settings]\n" + settings);
    PlsrCleanRun run(QStringList{QStringLiteral("--show-server"), QStringLiteral("--config"), ini} +
                         account.split(u' '),
                     home.path());
    // The results are compared only once the process has ended.
    QVERIFY(run.finish(10000));
    QCOMPARE(run.status, 0);
    // QTEST looks up the expected value in the row's "out" column itself, so it is not fetched
    // above.
    QTEST(run.out, "out");
    // The notes belong to standard output; nothing may go to standard error.
    QCOMPARE(run.err, QByteArray());
}

void TestPlsrCleanShowServer::aRefusedAccountIsAMistake() {
    QTemporaryDir home;
    // Nothing follows the @, so there is no domain to look up and no server typed.
    PlsrCleanRun run({QStringLiteral("--show-server"), QStringLiteral("bob@")}, home.path());
    QVERIFY(run.finish(10000));
    QCOMPARE(run.status, 2);
    // The message goes to standard error alone, so a script reading the output gets nothing.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray("plsr-clean: Invalid POP3 account !!\n"));
}

// No display is needed. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlsrCleanShowServer)
#include "tst_plsrclean_showserver.moc"
