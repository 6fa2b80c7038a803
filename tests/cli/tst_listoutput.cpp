// What --list prints of a server's texts: one line a message, however hostile its fields.

#include "cli/ListOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace plsr;
using namespace plsr::cli;

// Builds two summaries by hand, one full of control characters and one with most fields unset, and
// puts them through listingLine and then listingJson, so that both outputs are held to the same
// replacement rule.
class TestListOutput : public QObject {
    Q_OBJECT
private slots:
    void serverTextsStayOnTheirLine();
};

void TestListOutput::serverTextsStayOnTheirLine() {
    MessageSummary hostile;
    hostile.number = 7;
    // ESC and BEL, the two ends of a terminal title sequence, must each become one '?': the JSON
    // check below expects id?]0;x?.
    hostile.uidl = QStringLiteral("id\x1b]0;x\x07");
    hostile.size = 5000000000;
    hostile.from = QStringLiteral("Eve\t<eve@x>");
    hostile.subject = QStringLiteral("line\r\nnext \x1b[2J") + QChar(0x9b) + QStringLiteral("Grüße");
    MessageSummary dated;
    dated.number = 8;
    dated.size = -1;
    dated.date = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone(3600));
    const MessageList list{hostile, dated};

    QCOMPARE(listingLine(hostile),
             QStringLiteral("7\tunknown\t5000000000\tEve?<eve@x>\tline??next ?[2J?Grüße"));
    // A size of -1 reads as unknown, and the empty sender and subject keep their tabs, so the
    // columns stay in place.
    QCOMPARE(listingLine(dated), QStringLiteral("8\t2026-03-01T10:00:00+01:00\tunknown\t\t"));

    // {1, 0} are positions in list, written in that order, so message 8 comes first.
    const QJsonArray array = QJsonDocument::fromJson(listingJson(list, {1, 0})).array();
    QCOMPARE(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    QCOMPARE(first.value("number").toInt(), 8);
    QCOMPARE(first.value("date").toString(), QStringLiteral("2026-03-01T10:00:00+01:00"));
    QVERIFY(first.value("size").isNull());
    const QJsonObject second = array[1].toObject();
    QVERIFY(second.value("date").isNull());
    QCOMPARE(second.value("size").toInteger(), Q_INT64_C(5000000000));
    QCOMPARE(second.value("uidl").toString(), QStringLiteral("id?]0;x?"));
    QCOMPARE(second.value("subject").toString(), QStringLiteral("line??next ?[2J?Grüße"));
    QCOMPARE(QJsonDocument::fromJson(listingJson(list, {})).array().size(), 0);
}

QTEST_APPLESS_MAIN(TestListOutput)
#include "tst_listoutput.moc"
