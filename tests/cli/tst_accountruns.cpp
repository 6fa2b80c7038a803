// The pieces of a run of named accounts: which waiting account may start beside those running
// (never two sessions to one mailbox, at most two at once to one host, no more than --jobs), the
// exit status of the whole run and its summary, and the command lines that ask for one.

#include "cli/AccountRuns.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"

#include <QJsonArray>
#include <QTest>

using namespace plsr::cli;

namespace {

// "user@host" words into places.
QList<MailboxPlace> places(const QStringList& words) {
    // The list keeps the order of the words, so an index into it is also an index into the row's
    // words; the expected `next` counts on that. Each word is split at its first "@": "a@x" gives
    // user "a" and host "x".
    QList<MailboxPlace> list;
    for (const QString& w : words)
        list << MailboxPlace{w.section(u'@', 0, 0), w.section(u'@', 1)};
    return list;
}

// The message is made from the name, "said by c" for "c", so that the summary test can tell whose
// object a text was taken from.
AccountResult result(const char* name, int status) {
    AccountResult r;
    r.name = QString::fromLatin1(name);
    r.exitStatus = status;
    r.object.insert(QStringLiteral("message"), QStringLiteral("said by ") + r.name);
    return r;
}

} // namespace

// Qt Test runs each slot that has a `_data` partner once per row of that partner. The functions
// under test are called directly with lists and words, so no server or child process takes part.
class TestAccountRuns : public QObject {
    Q_OBJECT
private slots:
    void nextToStart_data();
    void nextToStart();
    void theFirstFailureInTheOrderGivenIsTheStatus();
    void commandLines_data();
    void commandLines();
};

// `next` is the index into `waiting` of the account that may start, or -1 when none may. Each row
// changes one condition at a time, with `jobs` set high where another limit is to decide.
void TestAccountRuns::nextToStart_data() {
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("next");

    QTest::newRow("nothing running: the first") << QStringList{"a@x", "b@y"} << QStringList{} << 1 << 0;
    // The one job is taken, so nothing starts although b@y and a@x share neither mailbox nor host.
    QTest::newRow("every job taken") << QStringList{"a@x"} << QStringList{"b@y"} << 1 << -1;
    QTest::newRow("a second job") << QStringList{"a@x"} << QStringList{"b@y"} << 2 << 0;
    // An account that must wait does not hold up those behind it: index 0 is skipped and index 1
    // is the answer.
    QTest::newRow("the mailbox in use: the next one")
        << QStringList{"a@x", "b@y"} << QStringList{"a@x"} << 4 << 1;
    QTest::newRow("the same mailbox under another name waits")
        << QStringList{"a@x"} << QStringList{"a@x"} << 4 << -1;
    QTest::newRow("the same user on another host is another mailbox")
        << QStringList{"a@y"} << QStringList{"a@x"} << 4 << 0;
    // c@x is a third mailbox and 2 of 8 jobs are in use, so only the limit per host can hold it
    // back; d@y at index 1 goes instead.
    QTest::newRow("two to one host are the most")
        << QStringList{"c@x", "d@y"} << QStringList{"a@x", "b@x"} << 8 << 1;
    QTest::newRow("one host full, nothing else waits")
        << QStringList{"c@x"} << QStringList{"a@x", "b@x"} << 8 << -1;
    // Together with the rows above, this fixes the limit per host at two: one running session to x
    // still leaves room for another.
    QTest::newRow("a second to a host may go") << QStringList{"b@x"} << QStringList{"a@x"} << 8 << 0;
    QTest::newRow("nothing waits") << QStringList{} << QStringList{} << 2 << -1;
}

void TestAccountRuns::nextToStart() {
    QFETCH(QStringList, waiting);
    QFETCH(QStringList, running);
    QFETCH(int, jobs);
    QFETCH(int, next);
    // The qualified name is needed: inside this slot a plain nextToStart would find the slot
    // itself, which takes no arguments.
    QCOMPARE(plsr::cli::nextToStart(places(waiting), places(running), jobs), next);
}

void TestAccountRuns::theFirstFailureInTheOrderGivenIsTheStatus() {
    QCOMPARE(runExitStatus({result("a", 0), result("b", 0)}), static_cast<int>(ExitDone));
    // Not the worst, nor the first to end: the first in the order the accounts were named.
    const QList<AccountResult> mixed{result("a", 0), result("b", ExitTryLater),
                                     result("c", ExitPasswordRefused)};
    QCOMPARE(runExitStatus(mixed), static_cast<int>(ExitTryLater));
    // The status is handed to summaryObject rather than worked out there, so a caller has to pass
    // the same list to both functions.
    const QJsonObject summary = summaryObject(mixed, runExitStatus(mixed));
    QCOMPARE(summary.value(QStringLiteral("summary")).toBool(), true);
    QCOMPARE(summary.value(QStringLiteral("accounts")).toInt(), 3);
    QCOMPARE(summary.value(QStringLiteral("exitStatus")).toInt(), static_cast<int>(ExitTryLater));
    // The two lists differ in shape: `succeeded` holds bare names, `failed` holds objects with
    // name, exitStatus and message.
    QCOMPARE(summary.value(QStringLiteral("succeeded")).toArray(), QJsonArray{QStringLiteral("a")});
    const QJsonArray failed = summary.value(QStringLiteral("failed")).toArray();
    // QCOMPARE leaves the slot on a mismatch, so the indexing below runs only with two entries.
    // They stand in the order the accounts were given: b, then c.
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("b"));
    QCOMPARE(failed[1].toObject().value(QStringLiteral("exitStatus")).toInt(),
             static_cast<int>(ExitPasswordRefused));
    QCOMPARE(failed[1].toObject().value(QStringLiteral("message")).toString(), QStringLiteral("said by c"));
}

// `error` is a fragment of the expected text. Rows that expect an error still fill names, all and
// jobs, because each row needs a value for every column, but those values are not compared.
void TestAccountRuns::commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("jobs");

    const QStringList none;
    QTest::newRow("one") << QStringList{"--account", "home"} << "" << QStringList{"home"} << false << 1;
    // The second "home" is dropped and the first keeps its place, so one mailbox is not asked for
    // twice.
    QTest::newRow("names after it, repeats once") << QStringList{"--account", "home", "work", "shop", "home"}
                                                  << "" << QStringList{"home", "work", "shop"} << false << 1;
    // The names of --account first, then the others.
    QTest::newRow("several --account") << QStringList{"--account", "a", "c", "--account", "b"} << ""
                                       << QStringList{"a", "b", "c"} << false << 1;
    QTest::newRow("all, with jobs") << QStringList{"--all", "--jobs", "4", "--json", "--yes"} << "" << none
                                    << true << 4;
    // The word "all" sets the same flag as --all and does not appear among the names.
    QTest::newRow("all as a name, for the unit's instance")
        << QStringList{"--account", "all"} << "" << none << true << 1;
    QTest::newRow("all with other names")
        << QStringList{"--all", "home"} << "no other name" << none << false << 1;
    QTest::newRow("no jobs") << QStringList{"--all", "--jobs", "0"} << "--jobs takes a number from 1 on"
                             << none << false << 1;
    QTest::newRow("jobs not a number")
        << QStringList{"--all", "--jobs", "two"} << "--jobs takes" << none << false << 1;
    // What the section says must not be said again, differently, for every account at once.
    QTest::newRow("a password option")
        << QStringList{"--account", "home", "--password-file", "/pw"}
        << "--password-file belongs in the account's section" << none << false << 1;
    QTest::newRow("a filter") << QStringList{"--all", "--older-than", "3"} << "--older-than belongs" << none
                              << false << 1;
    QTest::newRow("a port") << QStringList{"--all", "--port", "995"} << "--port belongs" << none << false
                            << 1;
    QTest::newRow("an empty name") << QStringList{"--account", ""} << "needs a name" << none << false << 1;
}

void TestAccountRuns::commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, names);
    QFETCH(bool, all);
    QFETCH(int, jobs);
    const ParsedCommandLine parsed = parseCommandLine(QStringList{"plsr-clean"} + arguments);
    if (!error.isEmpty()) {
        QCOMPARE(parsed.request, ParsedCommandLine::Request::Error);
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QCOMPARE(parsed.request, ParsedCommandLine::Request::Clean);
    // namedAccounts() has to hold for listed names and for --all alike, even though the list of
    // names is empty in the second case.
    QVERIFY(parsed.options.namedAccounts());
    QCOMPARE(parsed.options.accountNames, names);
    QCOMPARE(parsed.options.allAccounts, all);
    QCOMPARE(parsed.options.jobs, jobs);
}

// The guiless main makes a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAccountRuns)
#include "tst_accountruns.moc"
