// Named accounts as plsr.ini holds them: what a section reads as, the values it takes from section
// "settings", every section that must be refused rather than cleaned by a rule it does not say
// (a password in the file above all), and the writes of the account editor, which change the
// sections edited and no other line.

#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "settings/NamedAccounts.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::settings;
using plsr::test::contentOf;
using plsr::test::writeFile;

// Lets the enum travel in a QVariant, as the column "credential" of reads_data and its QFETCH in
// reads do. It stands outside every namespace because the macro specialises a template of Qt.
Q_DECLARE_METATYPE(plsr::settings::CredentialSource)

class TestNamedAccounts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void namesInTheFilesOrder();
    void reads_data();
    void reads();
    void refused_data();
    void refused();
    void settingsComeFromTheSettingsSectionUnlessTheAccountSays();
    void editsTouchOnlyTheirSections();
    void editReadsBackAsWritten();
    void anEditLeavesToTheSettingsWhatTheyGive();
    void nothingWrittenWhenNothingChanged();

private:
    // Puts the given bytes in the ini file and reads one account back from it.
    NamedAccount read(const QByteArray& file, const QString& name);

    // One folder serves the whole run, and the tests write over the same plsr.ini in it. So a test
    // that needs the file writes it first and counts on nothing that an earlier one left.
    QTemporaryDir dir_;
    QString ini_;
};

// Qt Test calls this before every test function and every data row. If the folder could not be
// made, the test behind it does not run.
void TestNamedAccounts::init() {
    QVERIFY(dir_.isValid());
    ini_ = dir_.filePath(QStringLiteral("plsr.ini"));
}

// The file is replaced at each call, so a test may read two names from the same bytes, or each row
// its own file, without traces of the call before.
NamedAccount TestNamedAccounts::read(const QByteArray& file, const QString& name) {
    writeFile(ini_, file);
    return readNamedAccount(TIniFile(ini_), name);
}

void TestNamedAccounts::namesInTheFilesOrder() {
    // Three traps in one file: "work" stands twice but is listed once, "Account" with a capital
    // still counts, and "accountant" begins with the same letters but is no account because no
    // blank and name follow.
    writeFile(ini_, "[settings]\nPort=110\n[account work]\nAccount=a@b\n[Account home]\nAccount=c@d\n"
                    "[accountant]\nx=1\n[account work]\nAccount=later@b\n");
    QCOMPARE(namedAccountNames(TIniFile(ini_)), (QStringList{"work", "home"}));
    // The first section of a name is the one read, as for every other key of the file.
    QCOMPARE(readNamedAccount(TIniFile(ini_), QStringLiteral("WORK")).account, QStringLiteral("a@b"));
}

// Each row gives only the lines below the section header, which reads puts in front. All rows are
// sections that must be accepted; those to be refused are in refused_data.
void TestNamedAccounts::reads_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<CredentialSource>("credential");
    QTest::addColumn<QString>("credentialText");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("rules"); // olderThan/largerThan/from/subject/keepNewest, "-" for none

    // Every row starts with this line, since a section without Account is refused. Its line end
    // lets a row append further keys directly.
    const QByteArray account = "Account=ann@pop.example.com\n";
    // Fixes the defaults: with no credential key the password is asked for, and with no Confirm
    // the answer is yes.
    QTest::newRow("nothing but the account: asked, every message, confirmed")
        << account << CredentialSource::Ask << "" << true << "-/-/-/-/-";
    QTest::newRow("password command")
        << account + "PasswordCommand=pass show mail/ann\n"
        << CredentialSource::PasswordCommand << "pass show mail/ann" << true << "-/-/-/-/-";
    QTest::newRow("password file") << account + "PasswordFile=/home/ann/.pw\n"
                                   << CredentialSource::PasswordFile << "/home/ann/.pw" << true
                                   << "-/-/-/-/-";
    QTest::newRow("systemd credential") << account + "Credential=ann-pop\nConfirm=no\n"
                                        << CredentialSource::Credential << "ann-pop" << false << "-/-/-/-/-";
    QTest::newRow("keyring") << account + "Keyring=yes\n"
                             << CredentialSource::Keyring << "" << true << "-/-/-/-/-";
    // The key is there but says no, so the account must fall back to asking, not count as one with
    // a credential.
    QTest::newRow("keyring off is no credential") << account + "Keyring=no\n"
                                                  << CredentialSource::Ask << "" << true << "-/-/-/-/-";
    QTest::newRow("token command") << account + "TokenCommand=oauth-helper ann\n"
                                   << CredentialSource::TokenCommand << "oauth-helper ann" << true
                                   << "-/-/-/-/-";
    // "on" is taken like "yes" for a switch.
    QTest::newRow("oauth2") << account + "OAuth2=on\n"
                            << CredentialSource::OAuth2 << "" << true << "-/-/-/-/-";
    // The size suffix counts in steps of 1024: 5M is 5 * 1024 * 1024 = 5242880. The other values
    // come through as written.
    QTest::newRow("every rule") << account +
                                       "OlderThan=30\nLargerThan=5M\nFrom=shop\nSubject=Sale\nKeepNewest=10\n"
                                << CredentialSource::Ask << "" << true << "30/5242880/shop/Sale/10";
    // Zero is a rule of its own, not the absence of one: the expected text has "0" for age and
    // count where an unset rule has "-".
    QTest::newRow("rules of zero") << account + "OlderThan=0\nKeepNewest=0\nConfirm=yes\n"
                                   << CredentialSource::Ask << "" << true << "0/-/-/-/0";
}

void TestNamedAccounts::reads() {
    QFETCH(QByteArray, section);
    QFETCH(CredentialSource, credential);
    QFETCH(QString, credentialText);
    QFETCH(bool, confirm);
    QFETCH(QString, rules);
    const NamedAccount a = read("[account ann]\n" + section, QStringLiteral("ann"));
    // Checked before the values, so that a section refused by mistake fails with its own reason
    // and not with a mere difference in some field.
    QVERIFY2(a.problem.isEmpty(), qPrintable(a.problem));
    QCOMPARE(a.account, QStringLiteral("ann@pop.example.com"));
    QCOMPARE(a.credential, credential);
    QCOMPARE(a.credentialText, credentialText);
    QCOMPARE(a.confirm, confirm);
    // Asks whether the optional holds a value, not whether that value is nonzero, so a rule of 0
    // shows as "0" and only an unset one as "-".
    const auto shown = [](const auto& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    // The two text rules have no optional: an empty string means no rule.
    const auto text = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
    // Joins the five rules in the order of the column, so one comparison covers them all. With
    // only KeepNewest=10 set the text would be "-/-/-/-/10".
    QCOMPARE(QStringList({shown(a.rules.olderThanDays), shown(a.rules.largerThan), text(a.rules.fromContains),
                          text(a.rules.subjectContains), shown(a.rules.keepNewest)})
                 .join(u'/'),
             rules);
}

// Each row is a whole file, the name asked for and a piece of the message that must come back. A
// piece is enough, so the rest of the wording may change.
void TestNamedAccounts::refused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("says");

    // Valid when it stands alone, so in the rows that add lines to it those lines are the sole
    // reason for the refusal.
    const QByteArray head = "[account ann]\nAccount=ann@pop.example.com\n";
    QTest::newRow("a password in the file") << head + "Password=hunter2\nConfirm=no\n"
                                            << "ann"
                                            << "a password is never kept there";
    // The key itself is refused, whatever its value: a check for a nonempty password would let
    // this one through.
    QTest::newRow("even an empty one") << head + "Password=\n"
                                       << "ann"
                                       << "a password is never kept there";
    // Written out without head, which would supply the missing Account.
    QTest::newRow("no account") << QByteArray("[account ann]\nPasswordFile=/pw\n") << "ann"
                                << "has no Account";
    QTest::newRow("two credentials") << head + "PasswordFile=/pw\nPasswordCommand=pass ann\n"
                                     << "ann"
                                     << "more than one credential";
    // A credential key with nothing behind it must not be read as no credential, which would turn
    // the account into one that asks.
    QTest::newRow("an empty command") << head + "PasswordCommand=\n"
                                      << "ann"
                                      << "PasswordCommand of the account ann is empty";
    QTest::newRow("a word that is not yes or no") << head + "Keyring=maybe\n"
                                                  << "ann"
                                                  << "takes yes or no";
    // Each of these would clean more than the section says if it were read as no rule.
    QTest::newRow("an age that is no number") << head + "OlderThan=30d\n"
                                              << "ann"
                                              << "OlderThan of the account ann";
    QTest::newRow("a negative count") << head + "KeepNewest=-1\n"
                                      << "ann"
                                      << "KeepNewest of the account ann";
    // The blank and the second letter make this no size, while "5M" is one in reads_data.
    QTest::newRow("a size that is none") << head + "LargerThan=5 MB\n"
                                         << "ann"
                                         << "LargerThan of the account ann";
    // Empty text in the rules means no sender rule, so the reader has to report this key while it
    // still sees that it was written.
    QTest::newRow("an empty sender") << head + "From=\n"
                                     << "ann"
                                     << "From of the account ann is empty";
    // A pair of quotes with nothing between them counts as empty too, so quoting is no way round
    // the check.
    QTest::newRow("an empty subject") << head + "Subject=\"\"\n"
                                      << "ann"
                                      << "Subject of the account ann is empty";
    QTest::newRow("a confirmation that is unclear") << head + "Confirm=never\n"
                                                    << "ann"
                                                    << "Confirm of the account ann";
    // The section is found under its name with the blank in it, and the name is then refused.
    QTest::newRow("a name systemd could not take")
        << QByteArray("[account my box]\nAccount=a@b\n") << "my box"
        << "letters, digits";
    QTest::newRow("all is every account") << QByteArray("[account all]\nAccount=a@b\n") << "all"
                                          << "cannot be the name of one";
    // A name that is not in the file is reported through the field problem like the other
    // refusals, not by an exception.
    QTest::newRow("no such account") << head << "bob"
                                     << "No account named bob";
}

// Runs for each row, but the second check bites where the file holds the password: a message may
// name the key, never repeat its value.
void TestNamedAccounts::refused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, says);
    const NamedAccount a = read(file, name);
    QVERIFY2(a.problem.contains(says), qPrintable(a.problem));
    QVERIFY(!a.problem.contains(QStringLiteral("hunter2")));
}

void TestNamedAccounts::settingsComeFromTheSettingsSectionUnlessTheAccountSays() {
    // Both accounts live in one file. "plain" writes none of the eight keys and must take them all
    // from "settings"; "own" writes all eight with other values, so a key read from the wrong
    // section shows at once.
    const QByteArray file =
        "[settings]\nSecurity=tls\nCAFile=/etc/ca.pem\nRounds=off\nDownload=1\nBatchSize=50\n"
        "DeletionLog=/var/log/plsr.log\nPipelining=off\nProtocol=pop3\n"
        "[account plain]\nAccount=a@b\n"
        "[account own]\nAccount=c@d\nSecurity=starttls\nCAFile=\nRounds=auto\nDownload=0\n"
        "BatchSize=0\nDeletionLog=/tmp/own.log\nPipelining=auto\nProtocol=imap\n";
    // Each value expected here stands only in "settings", so none can have come from the account's
    // section.
    const NamedAccount plain = read(file, QStringLiteral("plain"));
    QCOMPARE(plain.settings.security, SecurityMode::Tls);
    QCOMPARE(plain.settings.caFile, QStringLiteral("/etc/ca.pem"));
    QCOMPARE(plain.settings.rounds, RoundsMode::Off);
    QCOMPARE(plain.settings.download, true);
    QCOMPARE(plain.settings.batchSize, 50);
    QCOMPARE(plain.settings.deletionLog, QStringLiteral("/var/log/plsr.log"));
    QCOMPARE(plain.settings.pipelining, PipeliningMode::Off);
    QCOMPARE(plain.settings.protocol, ProtocolChoice::Pop3);
    // An empty value the account writes is its own: no CA file, though the settings name one.
    const NamedAccount own = read(file, QStringLiteral("own"));
    QCOMPARE(own.settings.security, SecurityMode::StartTls);
    QCOMPARE(own.settings.caFile, QString());
    // "auto" is an answer like any other: written by the account it undoes the "off" of the
    // settings instead of being passed over as unset.
    QCOMPARE(own.settings.rounds, RoundsMode::Auto);
    QCOMPARE(own.settings.download, false);
    // The written 0 wins over the 50 of the settings, so the reader must go by the presence of the
    // key, not by a nonzero value.
    QCOMPARE(own.settings.batchSize, 0);
    QCOMPARE(own.settings.deletionLog, QStringLiteral("/tmp/own.log"));
    QCOMPARE(own.settings.pipelining, PipeliningMode::Auto);
    QCOMPARE(own.settings.protocol, ProtocolChoice::Imap);
}

void TestNamedAccounts::editsTouchOnlyTheirSections() {
    // The note stands between the sections "keep" and "gone", and a foreign section follows the
    // last account. Both must outlive the removal and the edit around them.
    const QByteArray before = "; mine\n[settings]\nPort=995\n[account keep]\nAccount=k@b\n; a note\n"
                              "[account gone]\nAccount=g@b\nPasswordFile=/pw\n[account edit]\nAccount=e@b\n"
                              "[OAuth2 pop.gmail.com]\nClientId=abc\n";
    writeFile(ini_, before);
    QList<NamedAccount> read;
    // Gathers the accounts in the file's order: keep, gone, edit. The indexes used below rest on
    // that order.
    for (const QString& name : namedAccountNames(TIniFile(ini_)))
        read << readNamedAccount(TIniFile(ini_), name);
    QList<NamedAccount> after = read;
    // With "gone" taken out, "edit" moves from index 2 to index 1.
    after.removeAt(1); // gone
    after[1].account = QStringLiteral("edited@b");
    after[1].rules.olderThanDays = 7;
    after[1].confirm = false;
    // No section has this name yet, so it is one to be added.
    NamedAccount added;
    added.name = QStringLiteral("new");
    added.account = QStringLiteral("n@b");
    added.credential = CredentialSource::Keyring;
    after << added;
    // The writer gets the state as read and the state wanted. What differs between the lists
    // decides which sections are touched; "keep" is equal in both.
    writeNamedAccounts(ini_, read, after);

    const QByteArray now = contentOf(ini_);
    // The OAuth2 section now follows the note directly: the edited section has left its old place
    // and must stand behind the untouched lines, together with the new one.
    QVERIFY2(now.startsWith("; mine\n[settings]\nPort=995\n[account keep]\nAccount=k@b\n; a note\n"
                            "[OAuth2 pop.gmail.com]\nClientId=abc\n"),
             now.constData());
    // Neither the header nor the address g@b's section may stay behind in part under another
    // header; the name is searched in the whole file.
    QVERIFY(!now.contains("gone"));
    // The untouched account comes first, then the edited one, then the new one.
    QCOMPARE(namedAccountNames(TIniFile(ini_)), (QStringList{"keep", "edit", "new"}));
}

void TestNamedAccounts::editReadsBackAsWritten() {
    writeFile(ini_, "[settings]\nSecurity=tls\n");
    NamedAccount a;
    a.name = QStringLiteral("shop");
    a.account = QStringLiteral("ann@pop.example.com:995");
    a.credential = CredentialSource::PasswordCommand;
    // Quotes inside the value, the last one at its very end, must not be taken for quotes around
    // it.
    a.credentialText = QStringLiteral("pass show \"mail/ann shop\"");
    a.settings.security = SecurityMode::Auto; // the account's own, though the settings say tls
    a.settings.batchSize = 20;
    // Blanks at both ends would be lost if the value were written bare, so they have to survive
    // the writing and the trimming on reading.
    a.settings.deletionLog = QStringLiteral(" /tmp/log with blanks ");
    a.rules.olderThanDays = 30;
    a.rules.largerThan = 5000;
    a.rules.fromContains = QStringLiteral("offers@");
    // The value itself begins and ends with "=", so only the first "=" of the line may part key
    // from value.
    a.rules.subjectContains = QStringLiteral("=?utf-8?q?x?=");
    a.rules.keepNewest = 3;
    a.confirm = false;
    // The list of accounts before is empty, so the whole section is new and every value set above
    // has to reach the file.
    writeNamedAccounts(ini_, {}, {a});
    // Compares the whole account at once, so a field that is not written, or comes back altered,
    // fails here.
    QCOMPARE(readNamedAccount(TIniFile(ini_), QStringLiteral("shop")), a);
}

void TestNamedAccounts::anEditLeavesToTheSettingsWhatTheyGive() {
    writeFile(ini_, "[settings]\nSecurity=tls\nBatchSize=5\n[account a]\nAccount=a@b\n"
                    "[account own]\nAccount=o@b\nSecurity=starttls\n");
    // Read before any edit: "a" now holds tls and 5 taken from the settings, "own" its own
    // starttls and the 5.
    const NamedAccount a = readNamedAccount(TIniFile(ini_), QStringLiteral("a"));
    const NamedAccount own = readNamedAccount(TIniFile(ini_), QStringLiteral("own"));
    NamedAccount editedA = a;
    // The edit touches only the confirmation. The inherited values still sit in the struct, and
    // writing them out would freeze them in the account's section.
    editedA.confirm = false;
    NamedAccount editedOwn = own;
    editedOwn.confirm = false;
    writeNamedAccounts(ini_, {a, own}, {editedA, editedOwn});
    // Section "settings" changed afterwards still reaches the account that never said otherwise.
    QByteArray file = contentOf(ini_);
    // Replaces the two lines only if they still stand together as first written. If the edit had
    // disturbed them, nothing would change and the checks below would fail.
    file.replace("Security=tls\nBatchSize=5", "Security=none\nBatchSize=9");
    writeFile(ini_, file);
    const NamedAccount later = readNamedAccount(TIniFile(ini_), QStringLiteral("a"));
    // Had the edit copied Security=tls or BatchSize=5 into the section, the old values would come
    // back here.
    QCOMPARE(later.settings.security, SecurityMode::None);
    QCOMPARE(later.settings.batchSize, 9);
    QVERIFY(!later.confirm);
    // The other direction: a value the account did write must survive both the edit and the change
    // of the settings.
    QCOMPARE(readNamedAccount(TIniFile(ini_), QStringLiteral("own")).settings.security,
             SecurityMode::StartTls);
}

void TestNamedAccounts::nothingWrittenWhenNothingChanged() {
    // A file that cannot be replaced says so only when something is to be written.
    const QString missing = dir_.filePath(QStringLiteral("no/such/plsr.ini"));
    NamedAccount a;
    a.name = QStringLiteral("x");
    a.account = QStringLiteral("x@y");
    // Equal lists must end in no write at all. The folder does not exist, so an attempt would
    // throw and fail the test.
    writeNamedAccounts(missing, {a}, {a});
    // The same path with one account to add shows that the quiet call above was due to the equal
    // lists and not to a swallowed error.
    QVERIFY_THROWS_EXCEPTION(EIniFileException, writeNamedAccounts(missing, {}, {a}));
}

QTEST_GUILESS_MAIN(TestNamedAccounts)
#include "tst_namedaccounts.moc"
