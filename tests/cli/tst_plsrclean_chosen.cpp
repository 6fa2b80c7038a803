// plsr-clean's filtered deletions over several sessions against the scripted server: the exit
// status is 0 and the text says "n message(s) have been deleted." only when every chosen message
// is gone, n counting every session; a server whose ids stop naming the chosen messages gets no
// DELE for them, and the ending says how many were removed for certain and how many are left.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

using namespace plsr::test;

namespace {

QByteArray numbered(const QByteArrayList& items) {
    QByteArray lines = "+OK";
    for (qsizetype i = 0; i < items.size(); ++i)
        lines += "\r\n" + QByteArray::number(i + 1) + ' ' + items[i];
    return lines + "\r\n.";
}

// Messages 1 to 4 of the first listing come from spam, 5 and 6 from friends.
QByteArray header(int message) {
    const QByteArray n = QByteArray::number(message);
    return "+OK\r\nFrom: " + QByteArray(message <= 4 ? "spam" : "friend") + n + "@x\r\nSubject: s" + n +
           "\r\n\r\n.";
}

// A session up to its listing: the login, CAPA, STAT, UIDL (`ids`; none: refused) and LIST.
ScriptedPop3Server& listed(ScriptedPop3Server& s, const QByteArrayList& ids, qsizetype count) {
    s.send("+OK ready").expectLine("HELO bob").send("-ERR").expectLine("USER bob").send("+OK");
    s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
    s.expectLine("CAPA").send("+OK\r\nUIDL\r\nTOP\r\n.");
    s.expectLine("STAT").send("+OK " + QByteArray::number(count) + " 600");
    s.expectLine("UIDL").send(ids.isEmpty() ? QByteArray("-ERR not now") : numbered(ids));
    return s.expectLine("LIST").send(numbered(QByteArrayList(count, "100")));
}

ScriptedPop3Server& deleted(ScriptedPop3Server& s, const QList<int>& numbers) {
    for (const int no : numbers)
        s.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    return s.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
}

// The first session of six: every header read, then the DELE of the first batch.
void first(ScriptedPop3Server& s, const QByteArrayList& ids, const QList<int>& numbers) {
    listed(s, ids, 6);
    for (int i = 1; i <= 6; ++i)
        s.expectLine("TOP " + QByteArray::number(i) + " 0").send(header(i));
    deleted(s, numbers);
}

struct Row {
    const char* name;
    QStringList options;
    std::function<void(ScriptedPop3Server&)> script;
    int status;
    QString end;
    int removed;
    int left;
    QString message;
};

QString leftText(int removed, int left) {
    return QStringLiteral(
               "Not every chosen message could be deleted !!\n%1 message(s) were removed for certain.\n"
               "%2 chosen message(s) are left.")
        .arg(removed)
        .arg(left);
}

const QList<Row>& rows() {
    static const QList<Row> all{
        {"ids that are positions: the second batch deletes nothing unchosen",
         {"--batch", "2", "--no-rounds"},
         [](ScriptedPop3Server& s) {
             first(s, {"1", "2", "3", "4", "5", "6"}, {1, 2});
             listed(s, {"1", "2", "3", "4"}, 4);
             s.expectLine("TOP 3 0").send(header(5)).expectLine("TOP 4 0").send(header(6)).stall();
         },
         5,
         "chosen-left",
         2,
         2,
         leftText(2, 2)},
        {"--batch 1 --no-rounds over three chosen: every batch counted",
         {"--batch", "1", "--no-rounds"},
         [](ScriptedPop3Server& s) {
             listed(s, {"a", "b", "c", "d"}, 4);
             for (int i = 1; i <= 4; ++i)
                 s.expectLine("TOP " + QByteArray::number(i) + " 0").send(header(i == 4 ? 5 : i));
             deleted(s, {1});
             // The headers of the chosen ones still to delete are read again, and only theirs.
             listed(s, {"b", "c", "d"}, 3)
                 .expectLine("TOP 1 0")
                 .send(header(2))
                 .expectLine("TOP 2 0")
                 .send(header(3));
             deleted(s, {1});
             listed(s, {"c", "d"}, 2).expectLine("TOP 1 0").send(header(3));
             deleted(s, {1});
         },
         0,
         "deleted",
         3,
         0,
         "3 message(s) have been deleted."},
        {"a later session without UIDL",
         {"--batch", "2", "--no-rounds"},
         [](ScriptedPop3Server& s) {
             first(s, {"u1", "u2", "u3", "u4", "u5", "u6"}, {1, 2});
             listed(s, {}, 4).stall();
         },
         5,
         "chosen-left",
         2,
         2,
         leftText(2, 2)},
        {"a check refused with [SYS/TEMP/x]: its line, then what was removed",
         {"--rounds"},
         [](ScriptedPop3Server& s) {
             first(s, {"u1", "u2", "u3", "u4", "u5", "u6"}, {1, 2, 3, 4});
             // The check: the first session's lists stand, so no HELO.
             s.send("+OK ready").expectLine("USER bob").send("+OK");
             s.expectLine("PASS " + kScriptedPassword).send("-ERR [SYS/TEMP/x] try later").stall();
         },
         75,
         "server-failure-temporary",
         4,
         0,
         "The server could not open the mailbox !!\n-ERR [SYS/TEMP/x] try later\n4 message(s) were removed "
         "for "
         "certain."},
    };
    return all;
}

} // namespace

class TestPlsrCleanChosen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
    }
    void acrossSessions_data();
    void acrossSessions();

private:
    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanChosen::acrossSessions_data() {
    QTest::addColumn<int>("row");
    for (qsizetype i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << int(i);
}

void TestPlsrCleanChosen::acrossSessions() {
    QFETCH(int, row);
    const Row& r = rows()[row];
    ScriptedPop3Server server;
    r.script(server);
    QVERIFY(server.listen());
    QStringList options = scriptedOptions(server, passwordFile_);
    options.removeAll(QStringLiteral("--no-rounds"));
    PlsrCleanRun run(options + r.options + QStringList{"--from", "spam", "--yes", "--json", "bob@127.0.0.1"},
                     home_.path());
    QVERIFY(run.finish(30000));
    QVERIFY2(run.status == r.status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("end").toString(), r.end);
    QCOMPARE(o.value("removed").toInt(), r.removed);
    QCOMPARE(o.value("left").toInt(), r.left);
    QCOMPARE(o.value("deleted").toArray().size(), r.removed);
    QCOMPARE(o.value("message").toString(), r.message);
}

QTEST_GUILESS_MAIN(TestPlsrCleanChosen)
#include "tst_plsrclean_chosen.moc"
