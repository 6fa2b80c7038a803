// The filters' UID SEARCH against Cyrus IMAP and Courier IMAP, through the real socket component,
// in plain text and with TLS from the first byte: each server matches in its own way (encoded
// words, letter case beyond ASCII, quotes in an address, CHARSET), and the messages deleted are
// still exactly those the filter chooses. The window sees only what the server found.

#include "e2e/ImapServerCases.h"
#include "support/CourierImapServer.h"
#include "support/CyrusServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

// Runs one filtered clean per row against a mailbox that starts with the same six letters. The
// filter is used twice: the request carries it for the server's search, and the window's choice
// applies it again to the rows that came back. A row passes when the subjects left on the server
// and the number of rows listed both match. One Cyrus, started before the first row, serves all
// its rows with a new user each; Courier is started afresh inside each row.
Q_DECLARE_METATYPE(plsr::test::ImapTransport)
Q_DECLARE_METATYPE(plsr::MessageFilter)

namespace {

QByteArray letter(const QByteArray& from, const QByteArray& subject, const QByteArray& date) {
    return "From: " + from + "\nSubject: " + subject + "\nDate: " + date + "\nMessage-ID: <" +
           QByteArray::number(qHash(subject)) + "@test>\n\nbody\n";
}

// Only the first letter has a fixed date, in 2001; the others are dated at the call, so an age
// filter of 30 days picks that one alone. "sale" occurs in three subjects, each time in a
// different form: lower case, capitals, and inside an encoded word.
QByteArrayList letters() {
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1();
    return {letter("\"Shop\" <deals@shop.example>", "Big sale", "Mon, 1 Jan 2001 10:00:00 +0000"),
            letter("Ann <ann@example.org>", "Summer SALE", now),
            letter("Ann <ann@example.org>", "=?UTF-8?Q?Grand_sale?=", now),
            letter("Ann <ann@example.org>", "Lunch", now),
            letter("=?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>", "=?UTF-8?Q?Pr=C3=BCfung?=", now),
            letter("Bob <bob@example.org>", "Hello", now)};
}

} // namespace

class TestImapSearchServers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filterChoosesWhatTheServerFound_data();
    void filterChoosesWhatTheServerFound();
    void cleanupTestCase();

private:
    // Declared before the servers, so it is destroyed after them: the certificate files made in it
    // outlive a server that uses them.
    QTemporaryDir folder_;
    TestCertificates certs_;
    CyrusServer cyrus_;
    // Set only once start() has succeeded; the Cyrus rows skip and cleanupTestCase() leaves the
    // server alone while it is false.
    bool cyrusStarted_ = false;
};

void TestImapSearchServers::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    if (CyrusServer::available()) {
        cyrus_.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        QVERIFY2(cyrus_.start(), qPrintable(cyrus_.errorString()));
        cyrusStarted_ = true;
    }
}

void TestImapSearchServers::cleanupTestCase() {
    if (cyrusStarted_)
        cyrus_.stop();
}

void TestImapSearchServers::filterChoosesWhatTheServerFound_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<ImapTransport>("transport");
    QTest::addColumn<MessageFilter>("filter");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("found"); // the rows the window was given, of the six
    MessageFilter sale;
    sale.subjectContains = QStringLiteral("sale");
    MessageFilter umlaut;
    umlaut.subjectContains = QStringLiteral("PRÜFUNG");
    MessageFilter quoted;
    quoted.fromContains = QStringLiteral("\"Shop\" <deals@");
    MessageFilter old;
    old.olderThanDays = 30;
    // Kept in sorted order, with subjects still encoded as in the headers, because the lists are
    // compared element by element: '=' sorts before the capitals.
    const QStringList all{
        "=?UTF-8?Q?Grand_sale?=", "=?UTF-8?Q?Pr=C3=BCfung?=", "Big sale", "Hello", "Lunch", "Summer SALE"};
    // Removes from a copy, so the order stays sorted. Without "Big sale", five subjects are left,
    // from "=?UTF-8?Q?Grand_sale?=" to "Summer SALE".
    const auto without = [&all](const QStringList& gone) {
        QStringList left = all;
        for (const QString& g : gone)
            left.removeAll(g);
        return left;
    };
    // Two servers, two transports and four filters make 16 rows.
    for (const char* server : {"Cyrus", "Courier"})
        for (const ImapTransport t : {ImapTransport::Plain, ImapTransport::Imaps}) {
            const QByteArray row =
                QByteArray(server) + (t == ImapTransport::Plain ? ", plain, " : ", IMAPS, ");
            QTest::newRow(row + "subject, one of them an encoded word")
                << server << t << sale << without({"Big sale", "Summer SALE", "=?UTF-8?Q?Grand_sale?="}) << 3;
            QTest::newRow(row + "subject beyond ASCII, other case")
                << server << t << umlaut << without({"=?UTF-8?Q?Pr=C3=BCfung?="}) << 1;
            QTest::newRow(row + "sender with quotes and brackets")
                << server << t << quoted << without({"Big sale"}) << 1;
            QTest::newRow(row + "older than 30 days") << server << t << old << without({"Big sale"}) << 1;
        }
}

void TestImapSearchServers::filterChoosesWhatTheServerFound() {
    QFETCH(QString, server);
    QFETCH(ImapTransport, transport);
    QFETCH(MessageFilter, filter);
    QFETCH(QStringList, left);
    MailboxUnderTest m;
    m.password = QStringLiteral("secret");
    CourierImapServer courier;
    if (server == QLatin1String("Cyrus")) {
        if (!cyrusStarted_)
            QSKIP("Cyrus is not unpacked: scripts/run-tests unpacks it into build-deps/");
        // The Cyrus server outlives the row, so each row takes a user of its own (search1,
        // search2, ...) and never meets what an earlier one left.
        static int n = 0;
        m.user = QStringLiteral("search%1").arg(++n);
        QVERIFY(cyrus_.addUser(m.user, m.password));
        m.port = cyrus_.port();
        m.imapsPort = cyrus_.imapsPort();
        QVERIFY(cyrus_.addMessages(m.user, letters()));
        m.subjects = [this, user = m.user] { return cyrus_.subjects(user); };
    } else {
        if (!CourierImapServer::available())
            QSKIP("Courier's IMAP daemon is not unpacked: scripts/run-tests unpacks it into build-deps/");
        courier.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        // Courier has a single port here, so the transport must be settled before start(); both
        // port fields then get the same number.
        if (transport == ImapTransport::Imaps)
            courier.implicitTls();
        m.user = QStringLiteral("bob");
        QVERIFY2(courier.start(m.user, m.password), qPrintable(courier.errorString()));
        m.port = m.imapsPort = courier.port();
        for (const QByteArray& text : letters())
            QVERIFY(courier.maildir().addMessage(text));
        m.subjects = [&courier] {
            QStringList subjects;
            // A Maildir message moves from new to cur once a session has seen it, so both are
            // read. A file that is gone before it can be opened is passed over.
            for (const char* sub : {"/cur", "/new"}) {
                const QDir dir(courier.maildir().path() + QLatin1String(sub));
                for (const QString& name : dir.entryList(QDir::Files)) {
                    QFile f(dir.filePath(name));
                    if (f.open(QIODevice::ReadOnly))
                        subjects << subjectOf(f.readAll());
                }
            }
            subjects.sort();
            return subjects;
        };
    }
    ChosenRig r(account(m, transport), m.password, 110, securityFor(transport));
    r.state.CAFile = certs_.caFile();
    r.request.caFile = certs_.caFile();
    r.request.rounds = RoundsMode::Off;
    r.request.filter = filter;
    r.session.socket().setResolver(
        TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost)}));
    r.window.choose = [filter](const MessageList& list) {
        QList<qint32> numbers;
        // The indexes are positions in the list, not message numbers: for "PRÜFUNG" the list has
        // one row, index 0, yet it stands for the fifth letter.
        for (const std::size_t i : selectMessages(list, filter, QDateTime::currentDateTime()))
            numbers << list[i].number;
        return std::optional(MessageSet::of(numbers));
    };
    QVERIFY(r.clean());
    QCOMPARE(r.window.outcomes.size(), 1);
    QCOMPARE(r.window.outcomes[0].end, CleanEnd::Deleted);
    // Polled for up to 5 s, since the mailbox is read outside the clean's own session and may show
    // the removal a little later.
    QTRY_COMPARE_WITH_TIMEOUT(m.subjects(), left, 5000);
    // The window was given what the server found, and no other message was read.
    QTEST(int(r.window.listed.size()), "found");
}

QTEST_GUILESS_MAIN(TestImapSearchServers)
#include "tst_imapsearch_servers.moc"
