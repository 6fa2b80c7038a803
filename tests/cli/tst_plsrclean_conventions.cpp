// What a command-line user counts on, against the scripted server: --quiet keeps the answer,
// the progress says what it is the progress of, a server without headers or unique ids is
// told, and a refusal for want of headers names the options that asked for them.

#include "cli/PlsrCleanRun.h"
#include "cli/ScriptedLogin.h"

#include <QTest>

using namespace plsr::test;

namespace {

// A clean of chosen messages up to the last header: the login, the server's capabilities (TOP
// when `top`: it shows headers; UIDL when `uidl`: it gives ids), STAT, the lists.
ScriptedPop3Server& listed(ScriptedPop3Server& s, int count, bool top, bool uidl) {
    QByteArray capabilities = "+OK\r\n";
    if (uidl)
        capabilities += "UIDL\r\n";
    if (top)
        capabilities += "TOP\r\n";
    s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR unknown command")
        .expectLine("USER bob")
        .send("+OK");
    s.expectLine("PASS " + kScriptedPassword).send("+OK logged in");
    s.expectLine("CAPA").send(capabilities + ".");
    s.expectLine("STAT").send("+OK " + QByteArray::number(count) + " " + QByteArray::number(count * 100));
    QByteArray ids = "+OK\r\n", sizes = "+OK\r\n";
    for (int n = 1; n <= count; ++n) {
        ids += QByteArray::number(n) + " u" + QByteArray::number(n) + "\r\n";
        sizes += QByteArray::number(n) + " 100\r\n";
    }
    if (uidl)
        s.expectLine("UIDL").send(ids + ".");
    s.expectLine("LIST").send(sizes + ".");
    if (top)
        for (int n = 1; n <= count; ++n)
            s.expectLine("TOP " + QByteArray::number(n) + " 0")
                .send("+OK\r\nFrom: f" + QByteArray::number(n) + "@x\r\nSubject: s" + QByteArray::number(n) +
                      "\r\n\r\n.");
    return s;
}

QStringList linesOf(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestPlsrCleanConventions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void quietKeepsTheAnswer_data();
    void quietKeepsTheAnswer();
    void progressSaysWhatIsUnderWay();
    void whatTheServerCannotDoIsSaid_data();
    void whatTheServerCannotDoIsSaid();

private:
    QStringList base(const ScriptedPop3Server& server) const {
        return scriptedOptions(server, passwordFile_);
    }

    QTemporaryDir home_;
    QString passwordFile_;
};

void TestPlsrCleanConventions::initTestCase() {
    QVERIFY(home_.isValid());
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), kScriptedPassword + "\n");
}

void TestPlsrCleanConventions::quietKeepsTheAnswer_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("--count") << QStringList{"--count", "--quiet"}
                             << QByteArray("3 message(s) detected, total 300 byte(s)\n");
    QTest::newRow("--count of a choice") << QStringList{"--count", "--quiet", "--subject", "s2"}
                                         << QByteArray("1 message(s) selected, total 100 byte(s)\n");
}

void TestPlsrCleanConventions::quietKeepsTheAnswer() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, out);
    ScriptedPop3Server server;
    if (options.contains(QStringLiteral("--subject")))
        listed(server, 3, true, true);
    else
        loggedIn(server, "+OK 3 300");
    server.stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + options + QStringList{"bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0 && run.out == out && run.err.isEmpty(), qPrintable(run.describe()));
}

// Without a terminal, a line at each tenth of the headers read, then at each tenth of the
// deletions, counted afresh: the headers read must not use up the deletions' tenths.
void TestPlsrCleanConventions::progressSaysWhatIsUnderWay() {
    ScriptedPop3Server server;
    listed(server, 20, true, true);
    // s1, s10 to s19: eleven chosen.
    for (const int n : {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        server.expectLine("DELE " + QByteArray::number(n)).send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + QStringList{"--yes", "--subject", "s1", "bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QStringList expected{"20 message(s) detected, total 2000 byte(s)"};
    for (int n = 2; n <= 20; n += 2)
        expected << QStringLiteral("Reading message headers: %1 of 20").arg(n);
    for (int n = 1; n <= 11; ++n)
        if (n * 10 / 11 > (n - 1) * 10 / 11)
            expected << QStringLiteral("Marking messages for deletion: %1 of 11").arg(n);
    QCOMPARE(linesOf(run.err), expected);
    QCOMPARE(run.out, QByteArray("11 message(s) have been deleted.\n"));
}

void TestPlsrCleanConventions::whatTheServerCannotDoIsSaid_data() {
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("uidl");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // on standard error, after "plsr-clean: 127.0.0.1, port N: "
    QTest::addColumn<int>("deleted");  // DELE commands sent
    // A list that only prints asks no ids.
    QTest::newRow("--list without headers")
        << false << false << QStringList{"--list"} << 0
        << "The server shows no message headers (no TOP): the list has no Date, From or Subject." << 0;
    QTest::newRow("a choice by header without headers")
        << false << true << QStringList{"--yes", "--older-than", "30", "--from", "x", "--larger-than", "1"}
        << 4
        << "The server cannot show message headers !!\n"
           "plsr-clean: The options that need them: --older-than, --from; --larger-than and --list do not."
        << 0;
    QTest::newRow("a batch without ids")
        << true << false << QStringList{"--yes", "--batch", "2", "--subject", "s"} << 0
        << "The batch size of 2 cannot apply: the server gives no unique ids (UIDL) to find the messages "
           "again by; all 3 go in one session."
        << 3;
}

void TestPlsrCleanConventions::whatTheServerCannotDoIsSaid() {
    QFETCH(bool, top);
    QFETCH(bool, uidl);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(int, deleted);
    ScriptedPop3Server server;
    listed(server, 3, top, uidl);
    deletions(server, deleted);
    if (deleted > 0)
        server.expectLine("QUIT").send("+OK bye").closeNormally();
    else
        server.stall();
    QVERIFY(server.listen());
    PlsrCleanRun run(base(server) + options + QStringList{"bob@127.0.0.1"}, home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    const QString told = QStringLiteral("plsr-clean: 127.0.0.1, port %1: ").arg(server.port()) + says;
    QVERIFY2(QString::fromUtf8(run.err).contains(told), qPrintable(run.describe()));
    QCOMPARE(server.received().count("DELE "), deleted);
}

QTEST_GUILESS_MAIN(TestPlsrCleanConventions)
#include "tst_plsrclean_conventions.moc"
