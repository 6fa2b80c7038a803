// What one session of a clean in batches deletes over IMAP: the first of the UIDs, at most a
// batch; for the whole folder, none a confirmed session already deleted (a server may still show
// them), counted as left out so that the rounds know the folder is done; numbers the front end
// chose are never cut, as over POP3.

#include "clean/imap/ImapBatch.h"

#include <QTest>

using namespace plsr;

Q_DECLARE_METATYPE(std::vector<quint32>)
Q_DECLARE_METATYPE(std::vector<qint32>)

class TestImapBatch : public QObject {
    Q_OBJECT
private slots:
    void take_data();
    void take();
};

void TestImapBatch::take_data() {
    QTest::addColumn<int>("plan");
    QTest::addColumn<qint32>("batchSize");
    QTest::addColumn<QByteArrayList>("deletedBefore"); // the ids of the request's leaveOut
    QTest::addColumn<std::vector<quint32>>("uids");
    QTest::addColumn<std::vector<qint32>>("numbers");
    QTest::addColumn<std::vector<quint32>>("batch");
    QTest::addColumn<std::vector<qint32>>("batchNumbers");
    QTest::addColumn<qint32>("leftOut");
    const std::vector<quint32> five{3, 4, 8, 9, 12};
    QTest::newRow("no batch size: all") << int(CleanPlan::DeleteAll) << 0 << QByteArrayList{} << five
                                        << std::vector<qint32>{} << five << std::vector<qint32>{} << 0;
    QTest::newRow("the whole folder: the first two")
        << int(CleanPlan::DeleteAll) << 2 << QByteArrayList{} << five << std::vector<qint32>{}
        << std::vector<quint32>{3, 4} << std::vector<qint32>{} << 0;
    QTest::newRow("shown again after their deletion: left out, counted")
        << int(CleanPlan::DeleteAll) << 2 << QByteArrayList{"77.3", "77.8", "76.4"} << five
        << std::vector<qint32>{} << std::vector<quint32>{4, 9} << std::vector<qint32>{} << 2;
    QTest::newRow("every one deleted before: none")
        << int(CleanPlan::DeleteAll) << 2 << QByteArrayList{"77.3", "77.4", "77.8", "77.9", "77.12"} << five
        << std::vector<qint32>{} << std::vector<quint32>{} << std::vector<qint32>{} << 5;
    QTest::newRow("chosen: the rows' numbers cut alike")
        << int(CleanPlan::Select) << 3 << QByteArrayList{} << five << std::vector<qint32>{1, 2, 4, 5, 7}
        << std::vector<quint32>{3, 4, 8} << std::vector<qint32>{1, 2, 4} << 0;
    QTest::newRow("numbers the front end chose: never cut")
        << int(CleanPlan::DeleteListed) << 2 << QByteArrayList{} << five << std::vector<qint32>{} << five
        << std::vector<qint32>{} << 0;
}

void TestImapBatch::take() {
    QFETCH(int, plan);
    QFETCH(qint32, batchSize);
    QFETCH(QByteArrayList, deletedBefore);
    QFETCH(std::vector<quint32>, uids);
    QFETCH(std::vector<qint32>, numbers);
    QFETCH(std::vector<quint32>, batch);
    QFETCH(std::vector<qint32>, batchNumbers);
    QFETCH(qint32, leftOut);
    CleanRequest request;
    request.plan = CleanPlan(plan);
    request.batchSize = batchSize;
    for (const QByteArray& id : deletedBefore)
        request.leaveOut.add(id);
    request.leaveOut.finish();
    const ImapBatch taken = takeImapBatch(request, 77, uids, numbers);
    QCOMPARE(uids, batch);
    QCOMPARE(numbers, batchNumbers);
    QCOMPARE(taken.leftOut, leftOut);
    // The whole folder in batches: the ids of exactly this batch, for the rounds to leave out.
    const bool idsKept = request.plan == CleanPlan::DeleteAll && batchSize > 0;
    QCOMPARE(taken.ids.has_value(), idsKept);
    if (idsKept) {
        QCOMPARE(taken.ids->size(), qsizetype(batch.size()));
        for (const quint32 uid : batch)
            QVERIFY(taken.ids->contains("77." + QByteArray::number(uid)));
    }
}

QTEST_APPLESS_MAIN(TestImapBatch)
#include "tst_imapbatch.moc"
