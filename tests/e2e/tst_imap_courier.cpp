// Cleans over IMAP against Courier's IMAP daemon (Debian's courier-imap), through the real
// socket component, in plain text, with STARTTLS and with TLS from the first byte: the whole
// folder emptied and proved empty by the check, a chosen clean that deletes the chosen only, a
// wrong password that deletes nothing. Courier lists UIDPLUS but no MOVE and no LITERAL+; the
// rows "without UIDPLUS" run it as configured without, where only a plain EXPUNGE deletes and
// the dialogue first asks which messages are marked.

#include "e2e/ImapServerCases.h"
#include "support/CourierImapServer.h"

#include <QDir>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::test::ImapTransport)

namespace {

// A Courier of its own for each case, with a mailbox the case fills.
struct Courier {
    CourierImapServer server;
    MailboxUnderTest mailbox;

    bool start(const TestCertificates& certs, ImapTransport t, bool uidplus) {
        server.useCertificate(certs.cert(TestCertificates::Pop), certs.key(TestCertificates::Pop));
        if (t == ImapTransport::Imaps)
            server.implicitTls();
        if (!uidplus)
            server.withoutUidplus();
        if (!server.start(QStringLiteral("bob"), QStringLiteral("secret")))
            return false;
        mailbox.user = QStringLiteral("bob");
        mailbox.password = QStringLiteral("secret");
        mailbox.port = mailbox.imapsPort = server.port();
        mailbox.addMessages = [this](const QByteArrayList& texts) {
            return std::all_of(texts.cbegin(), texts.cend(),
                               [this](const QByteArray& text) { return server.maildir().addMessage(text); });
        };
        mailbox.count = [this] { return server.maildir().messageCount(); };
        mailbox.subjects = [this] {
            QStringList subjects;
            for (const char* sub : {"/cur", "/new"}) {
                const QDir dir(server.maildir().path() + QLatin1String(sub));
                for (const QString& name : dir.entryList(QDir::Files)) {
                    QFile f(dir.filePath(name));
                    if (f.open(QIODevice::ReadOnly))
                        subjects << subjectOf(f.readAll());
                }
            }
            subjects.sort();
            return subjects;
        };
        return true;
    }
};

} // namespace

class TestImapCourier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFolder_data();
    void wholeFolder();
    void chosenOnly_data();
    void chosenOnly();
    void wrongPassword_data();
    void wrongPassword();

private:
    static void addRows(bool withSizes);

    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestImapCourier::initTestCase() {
    if (!CourierImapServer::available())
        QSKIP("Courier's IMAP daemon is not unpacked: scripts/run-tests unpacks it into build-deps/");
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestImapCourier::addRows(bool withSizes) {
    QTest::addColumn<ImapTransport>("transport");
    QTest::addColumn<bool>("uidplus");
    QTest::addColumn<int>("messages");
    QTest::newRow("plain") << ImapTransport::Plain << true << 3;
    QTest::newRow("STARTTLS") << ImapTransport::StartTls << true << 3;
    QTest::newRow("IMAPS") << ImapTransport::Imaps << true << 3;
    QTest::newRow("plain, without UIDPLUS") << ImapTransport::Plain << false << 3;
    if (!withSizes)
        return;
    // Past a chunk of UIDs and the window of pipelined commands.
    QTest::newRow("plain, 2,500") << ImapTransport::Plain << true << 2500;
    QTest::newRow("STARTTLS, 2,500 without UIDPLUS") << ImapTransport::StartTls << false << 2500;
}

void TestImapCourier::wholeFolder_data() {
    addRows(true);
}

void TestImapCourier::wholeFolder() {
    QFETCH(ImapTransport, transport);
    QFETCH(bool, uidplus);
    QFETCH(int, messages);
    Courier c;
    QVERIFY2(c.start(certs_, transport, uidplus), qPrintable(c.server.errorString()));
    wholeFolderIsEmptied(c.mailbox, transport, messages, certs_);
    if (QTest::currentTestFailed())
        qInfo().noquote() << c.server.log();
}

void TestImapCourier::chosenOnly_data() {
    addRows(false);
}

void TestImapCourier::chosenOnly() {
    QFETCH(ImapTransport, transport);
    QFETCH(bool, uidplus);
    Courier c;
    QVERIFY2(c.start(certs_, transport, uidplus), qPrintable(c.server.errorString()));
    chosenOnlyAreDeleted(c.mailbox, transport, certs_);
    if (QTest::currentTestFailed())
        qInfo().noquote() << c.server.log();
}

void TestImapCourier::wrongPassword_data() {
    QTest::addColumn<ImapTransport>("transport");
    QTest::newRow("plain") << ImapTransport::Plain;
    QTest::newRow("STARTTLS") << ImapTransport::StartTls;
    QTest::newRow("IMAPS") << ImapTransport::Imaps;
}

void TestImapCourier::wrongPassword() {
    QFETCH(ImapTransport, transport);
    Courier c;
    QVERIFY2(c.start(certs_, transport, true), qPrintable(c.server.errorString()));
    wrongPasswordDeletesNothing(c.mailbox, transport, certs_);
}

QTEST_GUILESS_MAIN(TestImapCourier)
#include "tst_imap_courier.moc"
