// A clean of the numbers the front end chose: only those that STAT counts are sent, in ascending
// order, each once, one at a time or pipelined; the outcome says which were marked and which
// refused, and each reply's status names its own message.

#include "clean/CleanFixture.h"
#include "clean/WindowRequest.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// The commands sent, one per line, pipelined writes split.
QStringList sentLines(const FakeConnection& connection) {
    QStringList lines;
    for (const QByteArray& write : connection.sent)
        lines += QString::fromUtf8(write).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines;
}

} // namespace

class TestDeletionList : public QObject {
    Q_OBJECT
private slots:
    void chosenNumbers_data();
    void chosenNumbers();
};

void TestDeletionList::chosenNumbers_data() {
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<QList<qint32>>("chosen");
    QTest::addColumn<QStringList>("deles");
    QTest::addColumn<QList<qint32>>("marked");
    QTest::addColumn<QList<qint32>>("refused");
    // The mailbox holds 10 messages; the server refuses DELE 5.
    const QList<qint32> chosen{9, 5, 2, 40, 5, 0, 3};
    const QStringList deles{"DELE 2", "DELE 3", "DELE 5", "DELE 9"};
    for (const bool pipelined : {false, true}) {
        const char* how = pipelined ? "pipelined" : "one at a time";
        QTest::addRow("out of order, repeated, beyond the mailbox, %s", how)
            << pipelined << chosen << deles << QList<qint32>{2, 3, 9} << QList<qint32>{5};
        QTest::addRow("none in the mailbox, %s", how)
            << pipelined << QList<qint32>{11, 40} << QStringList{} << QList<qint32>{} << QList<qint32>{};
    }
}

void TestDeletionList::chosenNumbers() {
    QFETCH(bool, pipelined);
    QFETCH(QList<qint32>, chosen);
    QFETCH(QStringList, deles);
    QFETCH(QList<qint32>, marked);
    QFETCH(QList<qint32>, refused);

    CleanFixture f(false);
    CleanRequest request = windowRequest(f.state, f.window);
    request.pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
    request.plan = CleanPlan::DeleteListed;
    request.messages = chosen;
    f.engine.start(request);
    f.connection.isConnected = true;
    f.engine.wsSockConnect();
    f.play(loginReplies());
    if (pipelined)
        f.serverSays("+OK\r\nPIPELINING\r\n.\r\n");
    f.serverSays("+OK 10 1000\r\n");
    // One reply per DELE read, each after its command has gone out.
    for (qsizetype answered = 0; answered < deles.size();) {
        QByteArray replies;
        for (const QString& c : sentLines(f.connection).filter(QStringLiteral("DELE ")).mid(answered)) {
            replies += c == QLatin1String("DELE 5") ? "-ERR Locked\r\n" : "+OK\r\n";
            ++answered;
        }
        f.serverSays(replies);
    }
    f.serverSays(QuitAccepted);

    const QStringList sent = sentLines(f.connection);
    QCOMPARE(sent.filter(QStringLiteral("DELE ")), deles);
    QCOMPARE(sent.last(), QStringLiteral("QUIT"));
    QStringList deletedTexts;
    for (const QString& c : deles)
        deletedTexts << QStringLiteral("Message %1 deleted").arg(c.mid(5));
    QCOMPARE(f.window.statusTexts().filter(QStringLiteral(" deleted")), deletedTexts);
    QCOMPARE(f.window.outcomes.size(), 1);
    const CleanOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QVERIFY(o.quitConfirmed);
    QCOMPARE(o.markedNumbers.numbers(), marked);
    QCOMPARE(o.refusedNumbers.numbers(), refused);
    QCOMPARE(o.marked, marked.size());
    QCOMPARE(o.refused, refused.size());
}

QTEST_APPLESS_MAIN(TestDeletionList)
#include "tst_deletionlist.moc"
