// The filter's UID SEARCH in the dialogue, against a server played byte by byte: only the messages
// the server finds are fetched, the filter still judges each, and a server that finds too many,
// or refuses the search, never makes a message go that the filter would keep.

#include "clean/ChoosingWindow.h"
#include "clean/CleanEngine.h"
#include "support/FakeConnection.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

struct Exchange {
    QByteArray reply; // "%T" stands for the tag of the last command sent
    QStringList sent; // the commands sent after it, without their tags
};
using Exchanges = QList<Exchange>;

const QString kFetchItems =
    QStringLiteral(" (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)])");

QByteArray fetchRow(int uid, const QByteArray& subject) {
    const QByteArray header = "Subject: " + subject + "\r\nDate: Mon, 1 Jan 2001 10:00:00 +0000\r\n\r\n";
    return "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
           " RFC822.SIZE 100 BODY[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] {" +
           QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
}

struct SearchRig {
    CleanState state;
    ChoosingWindow window;
    FakeConnection connection;
    CleanEngine engine{state, window, connection};

    explicit SearchRig(const MessageFilter& filter) {
        connection.routeTo(engine);
        window.choose = [filter](const MessageList& list) {
            QList<qint32> numbers;
            for (const std::size_t i : selectMessages(list, filter, QDateTime::currentDateTime()))
                numbers << list[i].number;
            return std::optional<MessageSet>(MessageSet::of(std::move(numbers)));
        };
        CleanRequest request;
        request.account = QStringLiteral("imap://bob@mailhost");
        request.credential = [] { return QStringLiteral("secret"); };
        request.security = SecurityMode::None;
        request.plan = CleanPlan::Select;
        request.filter = filter;
        request.confirmation = Confirmation::AlreadyConfirmed;
        engine.start(request);
        connection.accept();
    }

    // Every line sent, without its tag and line end; a literal's content is a line of its own.
    QStringList commands() const {
        QStringList lines;
        for (const QByteArray& b : connection.sent)
            for (const QByteArray& l : b.split('\n'))
                if (!l.isEmpty())
                    lines << QString::fromUtf8(l).remove(u'\r');
        for (QString& l : lines)
            if (l.startsWith(u'p') && l.indexOf(u' ') > 1 && l[1].isDigit())
                l = l.mid(l.indexOf(u' ') + 1);
        return lines;
    }
    QByteArray lastTag() const {
        QByteArray tag;
        for (const QByteArray& b : connection.sent)
            for (const QByteArray& l : b.split('\n'))
                if (l.startsWith('p') && l.size() > 1 && std::isdigit(static_cast<unsigned char>(l[1])))
                    tag = l.left(l.indexOf(' '));
        return tag;
    }
    // The tag of the command sent as `line`.
    QByteArray tagOf(const QByteArray& line) const {
        for (const QByteArray& b : connection.sent)
            for (const QByteArray& l : b.split('\n'))
                if (l.mid(l.indexOf(' ') + 1).startsWith(line))
                    return l.left(l.indexOf(' '));
        return {};
    }
    void says(QByteArray reply) {
        connection.serverSays(reply.replace("%L", tagOf("LOGIN"))
                                  .replace("%S", tagOf("SELECT"))
                                  .replace("%A", tagOf("UID SEARCH ALL"))
                                  .replace("%T", lastTag()));
    }
};

} // namespace

Q_DECLARE_METATYPE(plsr::MessageFilter)
Q_DECLARE_METATYPE(Exchanges)

class TestImapSearch : public QObject {
    Q_OBJECT
private slots:
    void onlyTheFoundAreFetchedAndTheFilterDecides_data();
    void onlyTheFoundAreFetchedAndTheFilterDecides();
    void eachSearchKeepsItsOwnAnswer_data();
    void eachSearchKeepsItsOwnAnswer();
};

void TestImapSearch::onlyTheFoundAreFetchedAndTheFilterDecides_data() {
    QTest::addColumn<MessageFilter>("filter");
    QTest::addColumn<QByteArray>("capabilities"); // after the login
    QTest::addColumn<Exchanges>("exchanges");     // after UID SEARCH ALL found 1:5
    QTest::addColumn<QStringList>("listed");      // the subjects the window was given
    MessageFilter sale;
    sale.subjectContains = QStringLiteral("sale");
    MessageFilter umlaut;
    umlaut.subjectContains = QStringLiteral("Prüfung");
    const QString fetchAll = QStringLiteral("UID FETCH 1:5") + kFetchItems;
    const QByteArray allFive = fetchRow(1, "Lunch") + fetchRow(2, "Big sale") + fetchRow(3, "Hello") +
                               fetchRow(4, "Summer SALE") + fetchRow(5, "=?UTF-8?Q?Pr=C3=BCfung?=");
    // The server finds 5, whose subject has no "sale", and 9, not in the folder as counted.
    QTest::newRow("a server that finds too many")
        << sale << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"* SEARCH 2 4 5 9\r\n%T OK done\r\n",
                      {QStringLiteral("UID FETCH 2,4:5") + kFetchItems}},
                     {fetchRow(2, "Big sale") + fetchRow(4, "Summer SALE") + fetchRow(5, "Lunch") +
                          "%T OK done\r\n",
                      {"UID STORE 2,4 +FLAGS.SILENT (\\Deleted)"}},
                     {"%T OK done\r\n", {"UID EXPUNGE 2,4"}}}
        << QStringList{"Big sale", "Summer SALE", "Lunch"};
    QTest::newRow("a server that finds none")
        << sale << QByteArray("IMAP4rev1 UIDPLUS") << Exchanges{{"* SEARCH\r\n%T OK done\r\n", {}}}
        << QStringList{};
    // Without LITERAL+ the UTF-8 goes after the server's "+"; a server that knows no UTF-8 has the
    // whole list read instead.
    QTest::newRow("BADCHARSET after the literal")
        << umlaut << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"+ go on\r\n", {"Prüfung"}},
                     {"%T NO [BADCHARSET (US-ASCII)] no UTF-8 here\r\n", {fetchAll}},
                     {allFive + "%T OK done\r\n", {"UID STORE 5 +FLAGS.SILENT (\\Deleted)"}}}
        << QStringList{"Lunch", "Big sale", "Hello", "Summer SALE", "Prüfung"};
    QTest::newRow("BADCHARSET before the literal")
        << umlaut << QByteArray("IMAP4rev1 UIDPLUS")
        << Exchanges{{"%T NO [BADCHARSET (US-ASCII)] no UTF-8 here\r\n", {fetchAll}},
                     {allFive + "%T OK done\r\n", {"UID STORE 5 +FLAGS.SILENT (\\Deleted)"}}}
        << QStringList{"Lunch", "Big sale", "Hello", "Summer SALE", "Prüfung"};
    QTest::newRow("LITERAL+: the UTF-8 in one go")
        << umlaut << QByteArray("IMAP4rev1 UIDPLUS LITERAL+")
        << Exchanges{{"* SEARCH 5\r\n%T OK done\r\n", {QStringLiteral("UID FETCH 5") + kFetchItems}},
                     {fetchRow(5, "=?UTF-8?Q?Pr=C3=BCfung?=") + "%T OK done\r\n",
                      {"UID STORE 5 +FLAGS.SILENT (\\Deleted)"}}}
        << QStringList{"Prüfung"};
}

void TestImapSearch::onlyTheFoundAreFetchedAndTheFilterDecides() {
    QFETCH(MessageFilter, filter);
    QFETCH(QByteArray, capabilities);
    QFETCH(Exchanges, exchanges);
    SearchRig rig(filter);
    rig.says("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    rig.says("%L OK [CAPABILITY " + capabilities + "] Logged in\r\n");
    rig.says("* 5 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n%S OK [READ-WRITE] selected\r\n");
    // The filter's search goes once SELECT is answered, before UID SEARCH ALL's answer.
    const QStringList upToSearch = rig.commands();
    const QString search = upToSearch.value(upToSearch.indexOf(QStringLiteral("UID SEARCH ALL")) + 1);
    QVERIFY2(search.startsWith(QLatin1String("UID SEARCH ")), qPrintable(search));
    rig.says("* SEARCH 1 2 3 4 5\r\n%A OK done\r\n");
    for (const Exchange& e : exchanges) {
        QVERIFY(rig.window.outcomes.isEmpty());
        const qsizetype before = rig.commands().size();
        rig.says(e.reply);
        QCOMPARE(rig.commands().mid(before), e.sent);
    }
    QStringList listed;
    for (const MessageSummary& m : rig.window.listed)
        listed << m.subject;
    QTEST(listed, "listed");
    if (listed.isEmpty()) {
        QCOMPARE(rig.window.outcomes.size(), 1);
        QCOMPARE(rig.window.outcomes[0].end, CleanEnd::Declined);
    }
    // The rows keep their places in the folder: the choice names the UIDs the window saw.
    for (const MessageSummary& m : rig.window.listed)
        QCOMPARE(m.uidl, QStringLiteral("77.%1").arg(m.number));
}

void TestImapSearch::eachSearchKeepsItsOwnAnswer_data() {
    QTest::addColumn<QByteArray>("answers"); // to UID SEARCH ALL (%A) and the filter's (%T)
    QTest::newRow("one after the other")
        << QByteArray("* SEARCH 1 2 3 4 5\r\n%A OK\r\n* SEARCH 2 4\r\n%T OK\r\n");
    // Dovecot sends both SEARCH lines before either "OK".
    QTest::newRow("both before either OK")
        << QByteArray("* SEARCH 1 2 3 4 5\r\n* SEARCH 2 4\r\n%A OK\r\n%T OK\r\n");
    QTest::newRow("in one read, OKs reversed")
        << QByteArray("* SEARCH 1 2 3 4 5\r\n* SEARCH 2 4\r\n%T OK\r\n%A OK\r\n");
}

void TestImapSearch::eachSearchKeepsItsOwnAnswer() {
    QFETCH(QByteArray, answers);
    MessageFilter sale;
    sale.subjectContains = QStringLiteral("sale");
    SearchRig rig(sale);
    rig.says("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    rig.says("%L OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n");
    rig.says("* 5 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n%S OK [READ-WRITE] selected\r\n");
    rig.says(answers);
    QCOMPARE(rig.commands().last(), QStringLiteral("UID FETCH 2,4") + kFetchItems);
    QCOMPARE(rig.window.outcomes.size(), 0);
    QCOMPARE(rig.window.status, QStringLiteral("Reading the list of messages"));
}

QTEST_GUILESS_MAIN(TestImapSearch)
#include "tst_imapsearch.moc"
