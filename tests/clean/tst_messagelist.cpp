// The list read before a chosen deletion, against a server played line by line: what each row
// holds when the server lists ids or not, offers TOP or not, refuses it for one message or sends a
// header past the caps; then what the window's choice deletes, one at a time and pipelined.

#include "clean/ChoosingWindow.h"
#include "clean/CleanFixture.h"
#include "clean/HeaderFields.h"
#include "clean/MessageListing.h"
#include "clean/MultiLineReply.h"
#include "clean/WindowRequest.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// A message as the played server holds it. Its number is not stored: it is the position in the
// mailbox plus one.
struct Message {
    QByteArray uidl;
    QByteArray header; // lines with their CRLF, without the empty line that ends it
    bool refuseTop = false;
    // The header plus a pretended body of 100 octets. STAT and LIST both use it, so the total and
    // the single sizes agree, and the tests compare the rows with it.
    qint64 size() const { return header.size() + 100; }
};

// Starts with a field that no row shows, so the wanted fields are not simply the first lines. The
// date goes in as given and may be invalid.
QByteArray header(const QByteArray& from, const QByteArray& subject, const QByteArray& date) {
    return "Received: by x\r\nFrom: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\n";
}

// Each message brings its own difficulty: an encoded sender name; an encoded subject in another
// charset with an unreadable date; a subject folded over two lines with a two-digit year and no
// weekday.
const QList<Message> Mailbox{
    {"u-1", header("=?UTF-8?B?w6lsw6h2ZQ==?= <e@x>", "one", "Mon, 7 Dec 2026 10:20:30 +0100")},
    {"u-2", header("bob@x", "=?ISO-8859-1?Q?caf=E9?=", "not a date")},
    {"u-3", header("carol@x", "three\r\n folded", "1 Jan 05 00:00:00 GMT")},
};

// Answers every command the engine sends, as a server with `mailbox` and these capabilities.
struct PlayedServer {
    QList<Message> mailbox;
    // This list does two jobs: CAPA reports it, and UIDL and TOP are refused when they are not in
    // it.
    QByteArrayList capabilities{"UIDL", "TOP"};
    // For a server that lists UIDL and then refuses it all the same.
    bool refuseUidl = false;

    // Takes a command without its line end and gives the complete reply. It keeps no state: the
    // same command gets the same answer, and DELE does not change the mailbox.
    QByteArray answer(const QByteArray& command) const {
        const QByteArrayList words = command.split(' ');
        // Stays 0 for a command without an argument. TOP uses it as an index less one without
        // checking, so the engine may only ask for numbers from 1 to the size of the mailbox.
        const qint32 no = words.size() > 1 ? words[1].toInt() : 0;
        if (command == "CAPA")
            return "+OK\r\n" + capabilities.join("\r\n") + "\r\n.\r\n";
        if (command == "STAT") {
            qint64 bytes = 0;
            for (const Message& m : mailbox)
                bytes += m.size();
            return "+OK " + QByteArray::number(mailbox.size()) + " " + QByteArray::number(bytes) + "\r\n";
        }
        // The whole command is compared, so only the form without a number gets the listing; "UIDL
        // 2" would end at the last line as unknown. LIST works the same way.
        if (command == "UIDL") {
            if (refuseUidl || !capabilities.contains("UIDL"))
                return "-ERR no\r\n";
            QByteArray r = "+OK\r\n";
            for (qsizetype i = 0; i < mailbox.size(); ++i)
                r += QByteArray::number(i + 1) + " " + mailbox[i].uidl + "\r\n";
            return r + ".\r\n";
        }
        if (command == "LIST") {
            QByteArray r = "+OK\r\n";
            for (qsizetype i = 0; i < mailbox.size(); ++i)
                r += QByteArray::number(i + 1) + " " + QByteArray::number(mailbox[i].size()) + "\r\n";
            return r + ".\r\n";
        }
        if (words[0] == "TOP") {
            if (!capabilities.contains("TOP") || mailbox[no - 1].refuseTop)
                return "-ERR no such thing\r\n";
            // The header ends in CRLF, so the CRLF added here is the empty line that closes it,
            // and the dot ends the reply. Lines are not dot-stuffed, so a test header must not
            // have a line that starts with a dot.
            return "+OK\r\n" + mailbox[no - 1].header + "\r\n.\r\n";
        }
        if (words[0] == "DELE" || command == "QUIT")
            return "+OK\r\n";
        return "-ERR ?\r\n";
    }
};

// Flattens the writes into single commands, whether each came alone or several shared a write. The
// split leaves an empty piece after the last line feed, which is skipped, and chopping one
// character removes the CR. A write has to end with a whole line, or one command would count as
// two.
QByteArrayList sentLines(const FakeConnection& connection) {
    QByteArrayList lines;
    for (const QByteArray& write : connection.sent)
        for (const QByteArray& line : write.split('\n'))
            if (!line.isEmpty())
                lines << line.chopped(1);
    return lines;
}

struct ListedClean {
    CleanFixture f{false};
    ChoosingWindow window;
    CleanEngine engine{f.state, window, f.connection};
    PlayedServer server;
    bool readHeaders = true;
    bool listOnly = false;
    bool choiceAsRead = false;

    ListedClean() {
        f.connection.routeTo(engine);
        window.account = QStringLiteral("bob@mailhost");
        window.password = QStringLiteral("secret");
    }

    // Runs the clean to its end; every reply to the commands sent so far in one read.
    void run(bool pipelined, bool headersNeeded = false) {
        server.capabilities.removeAll("PIPELINING");
        if (pipelined)
            server.capabilities << "PIPELINING";
        CleanRequest request = windowRequest(f.state, window);
        request.plan = CleanPlan::Select;
        request.headersNeeded = headersNeeded;
        request.readHeaders = readHeaders;
        request.listOnly = listOnly;
        request.choiceAsRead = choiceAsRead;
        request.keepShownFields = !choiceAsRead;
        request.confirmation = Confirmation::AlreadyConfirmed;
        request.pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
        engine.start(request);
        f.connection.isConnected = true;
        engine.wsSockConnect();
        f.play(loginReplies());
        qsizetype answered = 3; // HELO, USER and PASS have their replies
        while (window.outcomes.isEmpty()) {
            const QByteArrayList lines = sentLines(f.connection);
            if (answered >= lines.size())
                break;
            QByteArray replies;
            for (; answered < lines.size(); ++answered)
                replies += server.answer(lines[answered]);
            // All at once: the connection hands it over in reads no larger than it was asked to hold,
            // so more replies wait in it whenever the engine sends.
            f.serverSays(replies);
        }
    }
    QByteArrayList sent() const { return sentLines(f.connection).mid(3); }
};

// Keeps order and repeats, so comparing the result also shows a command sent twice or out of turn.
QByteArrayList only(const QByteArrayList& lines, const QByteArray& verb) {
    QByteArrayList found;
    for (const QByteArray& l : lines)
        if (l.startsWith(verb))
            found << l;
    return found;
}

} // namespace

class TestMessageList : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void withoutHeaders_data();
    void withoutHeaders();
    void nothingChosen();
    void headerPastTheCaps();
    void manyMessages();
    void listOnlyKeepsNoRow();
    void choiceAsReadKeepsIdentitiesOnly();
};

// The rows differ only in how commands are sent; the same checks have to hold for both.
void TestMessageList::rows_data() {
    QTest::addColumn<bool>("pipelined");
    QTest::newRow("one at a time") << false;
    QTest::newRow("pipelined") << true;
}

void TestMessageList::rows() {
    // Every field of every row, and the choice deleted by its numbers, then QUIT.
    QFETCH(bool, pipelined);
    ListedClean c;
    c.server.mailbox = Mailbox;
    // The choice leaves a gap, so a mix-up of row positions and message numbers would show.
    c.window.choose = [](const MessageList&) { return MessageSet::of({1, 3}); };
    c.run(pipelined);

    QCOMPARE(c.window.chooseCalls, 1);
    const MessageList& rows = c.window.listed;
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rows[0].number, 1);
    QCOMPARE(rows[0].uidl, QStringLiteral("u-1"));
    QCOMPARE(rows[0].size, Mailbox[0].size());
    QCOMPARE(rows[0].from, QStringLiteral("\u00e9l\u00e8ve <e@x>"));
    QCOMPARE(rows[0].subject, QStringLiteral("one"));
    // 10:20:30 at +0100 is 09:20:30 in UTC, so the offset must have been taken into account.
    QCOMPARE(rows[0].date->toUTC().toString(Qt::ISODate), QStringLiteral("2026-12-07T09:20:30Z"));
    QVERIFY(rows[0].headerRead);
    QCOMPARE(rows[1].subject, QStringLiteral("caf\u00e9"));
    // A date that cannot be read leaves the field empty, and the rest of the row still stands.
    QVERIFY(!rows[1].date); // unknown
    // Unfolding removes the line break and leaves the one blank before "folded".
    QCOMPARE(rows[2].subject, QStringLiteral("three folded"));
    QCOMPARE(rows[2].date->toUTC().toString(Qt::ISODate), QStringLiteral("2005-01-01T00:00:00Z"));
    // The window heard of every row before it chose.
    QCOMPARE(c.window.seen.size(), std::size_t(3));
    QCOMPARE(c.window.firstNews.first(), std::size_t(0));
    QVERIFY(c.window.statusTexts().contains(QStringLiteral("Reading message list")));
    QVERIFY(c.window.progress.contains(std::pair(3, 3)));

    const QByteArrayList sent = c.sent();
    // One request for each message, in order, with 0 lines of body: only the header is wanted.
    QCOMPARE(only(sent, "TOP"), (QByteArrayList{"TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    QCOMPARE(only(sent, "DELE"), (QByteArrayList{"DELE 1", "DELE 3"}));
    // A POP3 server removes the marked messages when the session ends with QUIT; without it they
    // would stay.
    QCOMPARE(sent.last(), QByteArray("QUIT"));
    QCOMPARE(c.window.outcomes.size(), 1);
    const CleanOutcome& o = c.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, 2);
    QCOMPARE(o.deletedMessages.size(), std::size_t(2));
    // The second entry is message 3, not row 1: the outcome finds the deleted messages by number.
    QCOMPARE(o.deletedMessages[1].uidl, QStringLiteral("u-3"));
    QCOMPARE(o.deletedMessages[1].subject, QStringLiteral("three folded"));
    QCOMPARE(c.window.boxes, QStringList{QStringLiteral("information 2 message(s) have been deleted.")});
}

void TestMessageList::withoutHeaders_data() {
    QTest::addColumn<QByteArrayList>("capabilities");
    QTest::addColumn<bool>("refuseUidl");
    QTest::addColumn<bool>("refuseSecondTop");
    QTest::addColumn<bool>("headersNeeded");
    QTest::addColumn<QList<bool>>("headerRead");
    QTest::addColumn<bool>("ids");
    QTest::addColumn<QString>("box"); // empty: the choice is asked and deleted
    QTest::addColumn<bool>("readHeaders");

    const QList<bool> none{false, false, false};
    QTest::newRow("no TOP, sizes will do")
        << QByteArrayList{"UIDL"} << false << false << false << none << true << QString() << true;
    QTest::newRow("no TOP, headers needed")
        << QByteArrayList{"UIDL"} << false << false << true << none << true
        << QStringLiteral("error The server cannot show message headers !!") << true;
    QTest::newRow("TOP refused for one message")
        << QByteArrayList{"UIDL", "TOP"} << false << true << true << QList<bool>{true, false, true} << true
        << QString() << true;
    QTest::newRow("UIDL not listed") << QByteArrayList{"TOP"} << false << false << true
                                     << QList<bool>{true, true, true} << false << QString() << true;
    QTest::newRow("UIDL listed and refused") << QByteArrayList{"UIDL", "TOP"} << true << false << true
                                             << QList<bool>{true, true, true} << false << QString() << true;
    // A choice by size alone that nothing shows: TOP is listed, and never sent.
    QTest::newRow("TOP listed, no header wanted")
        << QByteArrayList{"UIDL", "TOP"} << false << false << false << none << true << QString() << false;
}

void TestMessageList::withoutHeaders() {
    QFETCH(QByteArrayList, capabilities);
    QFETCH(bool, refuseUidl);
    QFETCH(bool, refuseSecondTop);
    QFETCH(bool, headersNeeded);
    QFETCH(QList<bool>, headerRead);
    QFETCH(bool, ids);
    QFETCH(QString, box);
    QFETCH(bool, readHeaders);
    for (const bool pipelined : {false, true}) {
        ListedClean c;
        c.readHeaders = readHeaders;
        c.server.mailbox = Mailbox;
        c.server.mailbox[1].refuseTop = refuseSecondTop;
        c.server.capabilities = capabilities;
        c.server.refuseUidl = refuseUidl;
        c.window.choose = [](const MessageList&) { return MessageSet::of({2}); };
        c.run(pipelined, headersNeeded);

        const QByteArrayList sent = c.sent();
        QCOMPARE(sent.contains("UIDL"), capabilities.contains("UIDL"));
        QCOMPARE(only(sent, "TOP").isEmpty(), !capabilities.contains("TOP") || !readHeaders);
        QCOMPARE(c.window.outcomes.size(), 1);
        if (!box.isEmpty()) {
            QCOMPARE(c.window.boxes, QStringList{box});
            QCOMPARE(c.window.chooseCalls, 0);
            QVERIFY(only(sent, "DELE").isEmpty());
            QVERIFY(!sent.contains("QUIT"));
            continue;
        }
        QCOMPARE(c.window.chooseCalls, 1);
        const MessageList& rows = c.window.listed;
        QCOMPARE(rows.size(), std::size_t(3));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].headerRead, headerRead[qsizetype(i)]);
            QCOMPARE(rows[i].size, Mailbox[qsizetype(i)].size()); // sizes in any case
            QCOMPARE(rows[i].uidl.isEmpty(), !ids);
            QCOMPARE(rows[i].subject.isEmpty(), !rows[i].headerRead);
        }
        QCOMPARE(only(sent, "DELE"), QByteArrayList{"DELE 2"});
        QCOMPARE(c.window.outcomes[0].end, CleanEnd::Deleted);
    }
}

void TestMessageList::nothingChosen() {
    // The window chooses none, or gives no answer: nothing deleted, no QUIT, an ending without a box.
    for (const bool empty : {false, true}) {
        ListedClean c;
        c.server.mailbox = Mailbox;
        // An empty set and no answer at all are different values, but both must end as declined.
        c.window.choose = [empty](const MessageList&) -> std::optional<MessageSet> {
            return empty ? std::optional(MessageSet()) : std::nullopt;
        };
        c.run(true);
        QCOMPARE(c.window.outcomes.size(), 1);
        QCOMPARE(c.window.outcomes[0].end, CleanEnd::Declined);
        QVERIFY(c.window.boxes.isEmpty());
        QVERIFY(only(c.sent(), "DELE").isEmpty());
        QVERIFY(!c.sent().contains("QUIT"));
        QCOMPARE(c.f.connectionEnd(), QStringLiteral("close"));
    }
}

void TestMessageList::headerPastTheCaps() {
    // A header past the body cap, and one with a line past the line cap: the fields before that
    // point stand, the rest is passed over, and the messages after it read as usual.
    const QByteArray filler = "X-Filler: " + QByteArray(900, 'f') + "\r\n";
    QByteArray longBody = "Subject: kept\r\n";
    while (longBody.size() <= MultiLineReply::MaxBodyBytes)
        longBody += filler;
    longBody += "From: dropped@x\r\n";
    const QByteArray longLine =
        "Subject: kept too\r\nX-Long: " + QByteArray(3 * ReplyFramer::MaxLineBytes, 'l') +
        "\r\nFrom: dropped@x\r\n";
    for (const bool pipelined : {false, true}) {
        ListedClean c;
        c.server.mailbox = {{"a", longBody}, {"b", longLine}, Mailbox[2]};
        c.run(pipelined);
        QCOMPARE(c.window.chooseCalls, 1);
        const MessageList& rows = c.window.listed;
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].subject, QStringLiteral("kept"));
        QCOMPARE(rows[0].from, QString());
        QVERIFY(rows[0].headerRead);
        QCOMPARE(rows[1].subject, QStringLiteral("kept too"));
        QCOMPARE(rows[1].from, QString());
        QCOMPARE(rows[2].from, QStringLiteral("carol@x"));
    }
}

// A list that is only shown: the window hears of every row, in order and with its header, while
// the engine keeps none past the read that brought it; no UIDL is asked, and nothing is deleted
// whatever the window answers. The same without TOP, where no read brings the rows.
void TestMessageList::listOnlyKeepsNoRow() {
    const QByteArray huge = "Subject: " + QByteArray(20000, 's') + "\r\nFrom: f@x\r\n";
    for (const bool top : {true, false}) {
        ListedClean c;
        c.listOnly = true;
        const int count = top ? 300 : int(MessageListing::RowsShownAtOnce) * 2 + 5;
        for (int i = 1; i <= count; ++i)
            c.server.mailbox << Message{"id" + QByteArray::number(i), huge};
        if (!top)
            c.server.capabilities.removeAll("TOP");
        c.window.choose = [](const MessageList&) { return MessageSet::of({1}); };
        c.run(true);
        QCOMPARE(c.window.told.size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            QCOMPARE(c.window.told[std::size_t(i)].number, i + 1);
            QCOMPARE(c.window.told[std::size_t(i)].headerRead, top);
            QCOMPARE(c.window.told[std::size_t(i)].size, c.server.mailbox[i].size());
        }
        QVERIFY(c.window.firstNews.size() > 1);
        QVERIFY2(c.window.longestSeen <= (top ? std::size_t(count) / 2 : MessageListing::RowsShownAtOnce),
                 qPrintable(QString::number(c.window.longestSeen)));
        QVERIFY(c.window.listed.empty());
        QVERIFY(!c.sent().contains("UIDL"));
        QVERIFY(only(c.sent(), "DELE").isEmpty());
        QCOMPARE(c.window.outcomes.at(0).end, CleanEnd::Declined);
    }
}

void TestMessageList::manyMessages() {
    // Headers far larger than any row: each row keeps at most its capped fields, and the window
    // hears of the rows in several reports, each from where the last one stopped.
    const QByteArray huge =
        "Subject: " + QByteArray(20000, 's') + "\r\nFrom: " + QByteArray(20000, 'f') + "\r\n";
    ListedClean c;
    for (int i = 1; i <= 3000; ++i)
        c.server.mailbox << Message{"id" + QByteArray::number(i), huge};
    c.window.choose = [](const MessageList&) { return MessageSet::of({1}); };
    c.run(true);
    QCOMPARE(c.window.chooseCalls, 1);
    const MessageList& rows = c.window.listed;
    QCOMPARE(rows.size(), std::size_t(3000));
    for (const MessageSummary& row : rows) {
        QVERIFY(row.subject.size() <= HeaderFields::MaxFieldBytes);
        QVERIFY(row.from.size() <= HeaderFields::MaxFieldBytes);
        QVERIFY(row.uidl.size() <= 6);
    }
    QCOMPARE(rows[2999].uidl, QStringLiteral("id3000"));
    QVERIFY(c.window.firstNews.size() > 1);
    for (qsizetype i = 1; i < c.window.firstNews.size(); ++i)
        QVERIFY(c.window.firstNews[i] > c.window.firstNews[i - 1]);
    QCOMPARE(only(c.sent(), "TOP").size(), 3000);
}

// Chosen as the rows come: the engine keeps none of them past the read that brought them, the
// window's choice gets no list, and what is deleted is known by identity alone, each the one
// its row showed (id, size, header digest), with and without TOP, whatever the ids' order.
void TestMessageList::choiceAsReadKeepsIdentitiesOnly() {
    const QByteArray huge = "Subject: " + QByteArray(20000, 's') + "\r\nFrom: f@x\r\n";
    for (const bool top : {true, false}) {
        ListedClean c;
        c.choiceAsRead = true;
        const int count = top ? 300 : int(MessageListing::RowsShownAtOnce) * 2 + 5;
        for (int i = 1; i <= count; ++i)
            c.server.mailbox << Message{"id-" + QByteArray::number(i * 7 % 1000003), huge};
        if (!top)
            c.server.capabilities.removeAll("TOP");
        // Every third message, as a filter would pick them from the rows told.
        c.window.choose = [&c](const MessageList& list) -> std::optional<MessageSet> {
            if (!list.empty())
                return std::nullopt;
            QList<qint32> numbers;
            for (const MessageSummary& row : c.window.told)
                if (row.number % 3 == 1)
                    numbers << row.number;
            return MessageSet::of(numbers);
        };
        c.run(true);
        QCOMPARE(c.window.told.size(), std::size_t(count));
        QVERIFY(c.window.firstNews.size() > 1);
        QVERIFY2(c.window.longestSeen <= (top ? std::size_t(count) / 2 : MessageListing::RowsShownAtOnce),
                 qPrintable(QString::number(c.window.longestSeen)));
        QCOMPARE(c.window.chooseCalls, 1);
        QVERIFY(c.window.listed.empty());
        QVERIFY(c.sent().contains("UIDL"));

        QList<QByteArray> deleted;
        for (int no = 1; no <= count; no += 3)
            deleted << "DELE " + QByteArray::number(no);
        QCOMPARE(only(c.sent(), "DELE"), deleted);
        const CleanOutcome& o = c.window.outcomes.at(0);
        QCOMPARE(o.end, CleanEnd::Deleted);
        QVERIFY(o.deletedMessages.empty());
        QVERIFY(o.identitiesUsable);
        QCOMPARE(o.chosenIdentities.size(), deleted.size());
        for (qsizetype i = 0; i < o.chosenIdentities.size(); ++i) {
            const MessageSummary& row = c.window.told[std::size_t(3 * i)];
            QCOMPARE(o.chosenIdentities.at(i), row.identity());
            QCOMPARE(row.uidl.toLatin1(), c.server.mailbox[3 * i].uidl);
            QCOMPARE(row.headerRead, top);
        }
    }
}

// No application object is created. None is needed, because run drives the engine by direct calls.
QTEST_APPLESS_MAIN(TestMessageList)
#include "tst_messagelist.moc"
