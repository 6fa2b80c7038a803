// Cleans over IMAP against Cyrus IMAP (Debian's cyrus-imapd), through the real socket component,
// in plain text, with STARTTLS and with TLS from the first byte: the whole folder emptied and
// proved empty by the check, a chosen clean that deletes the chosen only, a wrong password that
// deletes nothing. Cyrus lists UIDPLUS and MOVE (and LITERAL+, ESEARCH, CONDSTORE), answers LOGIN
// with its capabilities, and keeps expunged messages on disk until its own clean-up: what counts
// is what a client sees, which is what these check.

#include "e2e/ImapServerCases.h"
#include "support/CyrusServer.h"

#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::test::ImapTransport)

class TestImapCyrus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFolder_data();
    void wholeFolder();
    void chosenOnly_data();
    void chosenOnly();
    void wrongPassword_data();
    void wrongPassword();
    void cleanupTestCase();

private:
    static void addTransportRows();
    // A new user, with an empty INBOX.
    MailboxUnderTest mailbox(ImapTransport transport);

    QTemporaryDir folder_;
    TestCertificates certs_;
    CyrusServer server_;
};

void TestImapCyrus::initTestCase() {
    if (!CyrusServer::available())
        QSKIP("Cyrus is not unpacked: scripts/run-tests unpacks it into build-deps/");
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    server_.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestImapCyrus::cleanupTestCase() {
    server_.stop();
}

MailboxUnderTest TestImapCyrus::mailbox(ImapTransport transport) {
    static int n = 0;
    MailboxUnderTest m;
    m.user = QStringLiteral("user%1").arg(++n);
    m.password = QStringLiteral("secret");
    m.port = server_.port();
    m.imapsPort = server_.imapsPort();
    (void)transport;
    if (!server_.addUser(m.user, m.password))
        qWarning().noquote() << server_.errorString();
    const QString user = m.user;
    m.addMessages = [this, user](const QByteArrayList& texts) { return server_.addMessages(user, texts); };
    m.count = [this, user] { return server_.messageCount(user); };
    m.subjects = [this, user] { return server_.subjects(user); };
    return m;
}

void TestImapCyrus::addTransportRows() {
    QTest::addColumn<ImapTransport>("transport");
    QTest::addColumn<int>("messages");
    QTest::newRow("plain") << ImapTransport::Plain << 3;
    QTest::newRow("STARTTLS") << ImapTransport::StartTls << 3;
    QTest::newRow("IMAPS") << ImapTransport::Imaps << 3;
}

void TestImapCyrus::wholeFolder_data() {
    addTransportRows();
    // Past a chunk of UIDs and the window of pipelined commands.
    QTest::newRow("plain, 2,500") << ImapTransport::Plain << 2500;
    QTest::newRow("STARTTLS, 2,500") << ImapTransport::StartTls << 2500;
}

void TestImapCyrus::wholeFolder() {
    QFETCH(ImapTransport, transport);
    QFETCH(int, messages);
    wholeFolderIsEmptied(mailbox(transport), transport, messages, certs_);
}

void TestImapCyrus::chosenOnly_data() {
    addTransportRows();
}

void TestImapCyrus::chosenOnly() {
    QFETCH(ImapTransport, transport);
    chosenOnlyAreDeleted(mailbox(transport), transport, certs_);
}

void TestImapCyrus::wrongPassword_data() {
    addTransportRows();
}

void TestImapCyrus::wrongPassword() {
    QFETCH(ImapTransport, transport);
    wrongPasswordDeletesNothing(mailbox(transport), transport, certs_);
}

QTEST_GUILESS_MAIN(TestImapCyrus)
#include "tst_imap_cyrus.moc"
