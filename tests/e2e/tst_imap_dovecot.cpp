// Whole cleans over IMAP against a real Dovecot (dovecot-imapd), through the real socket
// component, in plain text, with STARTTLS and with IMAPS: the folder is emptied of exactly the
// messages that were there when the clean counted them, only after the go-ahead, and left whole
// on every other way out; in batches, a session expunges at most a batch, for the whole folder
// and for chosen messages found again by UID.

#include "clean/imap/ImapDialogue.h"
#include "e2e/ChosenRig.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::SecurityMode)
Q_DECLARE_METATYPE(plsr::CleanEnd)

namespace {

const QString kPop = QString::fromLatin1(TestCertificates::kPopHost);
// A hung server fails the test within this, but a loaded machine (the suite runs its programs in
// parallel, once under AddressSanitizer) can keep Dovecot's answer to an expunge of 10,000
// messages past a second or two.
constexpr int kReplyTimeoutMs = 15000;

enum class Transport { Plain, StartTls, Imaps };

} // namespace

Q_DECLARE_METATYPE(Transport)

class TestImapDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFolder_data();
    void wholeFolder();
    void nothingDeletedWithoutGoAhead_data();
    void nothingDeletedWithoutGoAhead();
    void mailArrivingDuringTheCleanStays();
    void listedMessagesOnly();
    void checkAfterTheCleanFindsItEmpty();
    void wholeFolderInBatches_data();
    void wholeFolderInBatches();
    void chosenInBatches();
    void cleanupTestCase();

private:
    std::unique_ptr<CleanRig> rig(Transport transport, const QString& user, bool confirm = false);
    int messagesLeftEventually(const QString& user, int expected);

    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer server_;
};

void TestImapDovecot::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_, TestCertificates::Pop);
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestImapDovecot::cleanupTestCase() {
    server_.stop();
}

int TestImapDovecot::messagesLeftEventually(const QString& user, int expected) {
    (void)QTest::qWaitFor([&] { return server_.messageCount(user) == expected; }, 5000);
    return server_.messageCount(user);
}

std::unique_ptr<CleanRig> TestImapDovecot::rig(Transport transport, const QString& user, bool confirm) {
    const bool imaps = transport == Transport::Imaps;
    const quint16 port = imaps ? server_.imapTlsPort() : server_.imapPort();
    const QString scheme = imaps ? QStringLiteral("imaps://") : QStringLiteral("imap://");
    const QString host = transport == Transport::Plain ? QStringLiteral("127.0.0.1") : kPop;
    auto r = std::make_unique<CleanRig>(scheme + user + u'@' + host + u':' + QString::number(port),
                                        QStringLiteral("secret"), 110, confirm);
    r->state.Rounds = RoundsMode::Off;
    r->state.Security = transport == Transport::Plain ? SecurityMode::None : SecurityMode::StartTls;
    if (imaps)
        r->state.Security = SecurityMode::Auto; // "imaps://" asks for TLS from the first byte
    r->state.CAFile = certs_.caFile();
    r->socket.setResolver(TableResolver::loopback({kPop}));
    r->socket.setReplyTimeoutLimit(kReplyTimeoutMs);
    return r;
}

void TestImapDovecot::wholeFolder_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("messages");
    // 2,500 messages cross two chunk edges, and the pipeline's window.
    QTest::newRow("plain, three") << Transport::Plain << 3;
    QTest::newRow("plain, 2,500") << Transport::Plain << 2500;
    // Past the first window of pipelined chunks: the later ones go out as the first are answered.
    QTest::newRow("plain, 10,000") << Transport::Plain << 10000;
    QTest::newRow("STARTTLS, 2,500") << Transport::StartTls << 2500;
    QTest::newRow("IMAPS, three") << Transport::Imaps << 3;
}

void TestImapDovecot::wholeFolder() {
    QFETCH(Transport, transport);
    QFETCH(int, messages);
    static int n = 0;
    const QString user = QStringLiteral("whole%1").arg(++n);
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, messages));
    const auto r = rig(transport, user);
    QVERIFY(r->clean());
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(r->window.outcomes.size(), 1);
    const CleanOutcome& o = r->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QVERIFY(o.quitConfirmed);
    QCOMPARE(o.count, messages);
    QCOMPARE(o.marked, messages);
    QCOMPARE(o.refused, 0);
    QCOMPARE(messagesLeftEventually(user, 0), 0);
    const QStringList status = r->window.statusTexts();
    QVERIFY2(status.contains(QStringLiteral("Connected to 127.0.0.1 over IMAP")),
             qPrintable(status.join('\n')));
    QVERIFY(status.contains(QStringLiteral("%1 message(s) detected").arg(messages)));
    // The password goes out only once TLS is up where TLS was asked for.
    const qsizetype login = status.indexOf(QStringLiteral("LOGIN ") + user + QStringLiteral(" *****"));
    QVERIFY(login > 0);
    if (transport != Transport::Plain)
        QVERIFY(status.indexOf(QStringLiteral("Securing connection to ") + kPop) < login);
    // The progress ends full.
    QVERIFY(!r->window.progress.isEmpty());
    QVERIFY(r->window.progress.contains(std::pair(qint32(messages), qint32(messages))));
}

void TestImapDovecot::nothingDeletedWithoutGoAhead_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("countOnly");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("wrong password") << QStringLiteral("wrong") << true << false << CleanEnd::PasswordRefused
                                    << QStringList{"error Invalid password\n<tag> NO [AUTHENTICATIONFAILED] "
                                                   "Authentication failed."};
    QTest::newRow("declined") << QStringLiteral("secret") << false << false << CleanEnd::Declined
                              << QStringList{"confirm Are you sure to empty 'nogo%1' mailbox ?"};
    QTest::newRow("count only") << QStringLiteral("secret") << true << true << CleanEnd::Counted
                                << QStringList{};
}

void TestImapDovecot::nothingDeletedWithoutGoAhead() {
    QFETCH(QString, password);
    QFETCH(bool, answer);
    QFETCH(bool, countOnly);
    QFETCH(CleanEnd, end);
    QFETCH(QStringList, boxes);
    static int n = 0;
    const QString user = QStringLiteral("nogo%1").arg(++n);
    for (QString& b : boxes)
        b.replace(QStringLiteral("%1"), QString::number(n));
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 4));
    const auto r = rig(Transport::StartTls, user, true);
    r->window.password = password;
    r->window.confirmAnswers.enqueue(answer);
    CleanRequest request;
    request.account = r->window.account;
    request.credential = [password] { return password; };
    request.security = SecurityMode::StartTls;
    request.caFile = certs_.caFile();
    request.rounds = RoundsMode::Off;
    request.plan = countOnly ? CleanPlan::CountOnly : CleanPlan::DeleteAll;
    QVERIFY(r->cleanWith(request));
    // A refusal's box shows the server's reply under its first line; the tag is the client's own.
    QStringList shown = r->window.boxes;
    for (QString& b : shown)
        b.replace(QRegularExpression(QStringLiteral("\n[a-z]+[0-9]+ ")), QStringLiteral("\n<tag> "));
    QCOMPARE(shown, boxes);
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, end);
    if (end != CleanEnd::PasswordRefused)
        QCOMPARE(r->window.outcomes[0].count, 4);
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), 4);
}

void TestImapDovecot::mailArrivingDuringTheCleanStays() {
    // Messages that come while the question is open were not counted, so not confirmed: they stay.
    const QString user = QStringLiteral("arriving");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 5));
    const auto r = rig(Transport::Plain, user, true);
    r->window.whileBoxOpen = [this, &user](const QString& box) {
        if (box.startsWith(QLatin1String("confirm")))
            QVERIFY(server_.addMessages(user, 2));
    };
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r->window.outcomes[0].marked, 5);
    QCOMPARE(messagesLeftEventually(user, 2), 2);
}

void TestImapDovecot::listedMessagesOnly() {
    const QString user = QStringLiteral("listed");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    for (int i = 1; i <= 4; ++i)
        QVERIFY(server_.addMessage(user, "Subject: m" + QByteArray::number(i) + "\r\n\r\nbody\r\n"));
    const auto r = rig(Transport::Plain, user);
    CleanRequest request;
    request.account = r->window.account;
    request.credential = [] { return QStringLiteral("secret"); };
    request.caFile = certs_.caFile(); // the server offers STARTTLS: "auto" takes it
    request.rounds = RoundsMode::Off;
    request.plan = CleanPlan::DeleteListed;
    request.messages = {2, 4, 9}; // 9 is past the folder: nothing for it
    request.confirmation = Confirmation::AlreadyConfirmed;
    QVERIFY(r->cleanWith(request));
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r->window.outcomes[0].marked, 2);
    QCOMPARE(messagesLeftEventually(user, 2), 2);
}

void TestImapDovecot::checkAfterTheCleanFindsItEmpty() {
    // With the rounds on, the clean goes on to a check in a new login: it finds the folder empty.
    const QString user = QStringLiteral("checked");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 3));
    const auto r = rig(Transport::Plain, user);
    r->state.Rounds = RoundsMode::Auto;
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    QCOMPARE(r->window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted."});
    QVERIFY(r->window.statusTexts().contains(QStringLiteral("0 message(s) detected")));
    QCOMPARE(messagesLeftEventually(user, 0), 0);
}

void TestImapDovecot::wholeFolderInBatches_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("batchSize");
    // Batches that cross a chunk of UIDs, and a last one that is not full.
    QTest::newRow("plain, 2,500 by 1,000") << Transport::Plain << 2500 << 1000;
    QTest::newRow("IMAPS, 7 by 3") << Transport::Imaps << 7 << 3;
}

void TestImapDovecot::wholeFolderInBatches() {
    QFETCH(Transport, transport);
    QFETCH(int, messages);
    QFETCH(int, batchSize);
    static int n = 0;
    const QString user = QStringLiteral("batches%1").arg(++n);
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, messages));
    const auto r = rig(transport, user);
    r->state.Rounds = RoundsMode::Auto;
    r->state.BatchSize = batchSize;
    QVERIFY(r->clean());
    QCOMPARE(r->window.outcomes.size(), 1);
    const CleanOutcome& o = r->window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 3);
    QCOMPARE(o.removed, messages);
    QCOMPARE(r->window.boxes, QStringList{"information All message(s) have been deleted."});
    // Each later session finds what the one before left: one batch fewer.
    const QStringList status = r->window.statusTexts();
    for (int round = 2; round <= 3; ++round)
        QVERIFY2(status.contains(QStringLiteral("Round %1: %2 message(s) detected")
                                     .arg(round)
                                     .arg(messages - (round - 1) * batchSize)),
                 qPrintable(status.join(u'\n')));
    QVERIFY(status.contains(QStringLiteral("0 message(s) detected"))); // the check
    QCOMPARE(messagesLeftEventually(user, 0), 0);
}

// Every other message of ten, two a session: three sessions find the rest by UID, the check finds
// none of them, and the others stay.
void TestImapDovecot::chosenInBatches() {
    const QString user = QStringLiteral("chosenbatches");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 10));
    ChosenRig rig(QStringLiteral("imap://%1@127.0.0.1:%2").arg(user).arg(server_.imapPort()),
                  QStringLiteral("secret"), 110, SecurityMode::None);
    rig.request.batchSize = 2;
    rig.window.choose = [](const MessageList& list) {
        QList<qint32> odd;
        for (const MessageSummary& row : list)
            if (row.number % 2 == 1 && row.number < 10)
                odd << row.number;
        return std::optional<MessageSet>(MessageSet::of(odd));
    };
    QVERIFY(rig.clean());
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 3);
    QCOMPARE(o.removed, 5);
    QCOMPARE(o.chosenLeft, 0);
    QCOMPARE(rig.window.boxes, QStringList{"information 5 message(s) have been deleted."});
    QCOMPARE(messagesLeftEventually(user, 5), 5);
}

QTEST_GUILESS_MAIN(TestImapDovecot)
#include "tst_imap_dovecot.moc"
