// A message's identity: which UIDL listings give every message an id of its own, and when a
// message listed in a later session under a chosen id is that message.

#include "clean/MessageIdentity.h"
#include "clean/UidlHashes.h"

#include <QTest>

using namespace plsr;

// Runs UIDL lines through StrictIds and UidlHashes side by side, then compares MessageIdentity
// values alone and packed in a MessageIdentities store. For a listing, take() yields an id or
// nothing for each line, the ids it yields go into UidlHashes, and whole() judges the listing from
// what it took and the count of distinct ids, read after finish(). The comparison rows put a
// chosen identity against one found later. The store test reads its entries by index and by
// iteration, also after filtering and copying.
class TestMessageIdentity : public QObject {
    Q_OBJECT
private slots:
    void strictListing_data();
    void strictListing();
    void sameMessage_data();
    void sameMessage();
    void manyKeptInOneStore();
};

void TestMessageIdentity::strictListing_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("usable");
    // STAT counted three messages.
    QTest::newRow("every message once, in any order") << QByteArrayList{"2 b", "1 a", "3 c"} << true;
    // '!' (0x21) and '~' (0x7E) are the first and last printable ASCII bytes after the space, so
    // this row holds both bounds; 70 bytes is still accepted, 71 in the next row is not.
    QTest::newRow("the longest id, and every printable byte")
        << QByteArrayList{"1 " + QByteArray(70, 'x'), "2 !~", "3 c"} << true;
    QTest::newRow("an id past 70 bytes") << QByteArrayList{"1 " + QByteArray(71, 'x'), "2 b", "3 c"} << false;
    // Each number comes once here, but the distinct ids are a and c: 2 against a count of 3.
    QTest::newRow("two messages, one id") << QByteArrayList{"1 a", "2 a", "3 c"} << false;
    // The reverse case: a, b and c are 3 distinct ids, so their count alone would let this listing
    // pass; the repeated number has to spoil it.
    QTest::newRow("a number twice") << QByteArrayList{"1 a", "1 b", "3 c"} << false;
    QTest::newRow("a message without a line") << QByteArrayList{"1 a", "3 c"} << false;
    QTest::newRow("a number past STAT's count") << QByteArrayList{"1 a", "2 b", "4 c"} << false;
    QTest::newRow("an empty id") << QByteArrayList{"1 a", "2", "3 c"} << false;
    QTest::newRow("a space inside an id") << QByteArrayList{"1 a", "2 b b", "3 c"} << false;
    QTest::newRow("a control byte") << QByteArrayList{"1 a", "2 b\x01", "3 c"} << false;
    QTest::newRow("DEL") << QByteArrayList{"1 a", "2 b\x7f", "3 c"} << false;
    QTest::newRow("a byte past ASCII") << QByteArrayList{"1 a", "2 \xc3\xa9", "3 c"} << false;
    QTest::newRow("no number") << QByteArrayList{"1 a", "x b", "3 c"} << false;
}

void TestMessageIdentity::strictListing() {
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, usable);
    StrictIds strict(3);
    UidlHashes distinct;
    // The loop goes on after a refused line, so later good lines must not make the listing usable
    // again. The id is a view that owns no bytes, hence its use within the same turn.
    for (const QByteArray& line : lines)
        if (const std::optional<QByteArrayView> id = strict.take(line)) {
            QVERIFY(id->size() <= MessageIdentity::MaxIdBytes); // nothing longer is ever kept
            distinct.add(*id);
        }
    distinct.finish();
    QCOMPARE(strict.whole(distinct.size()), usable);
}

void TestMessageIdentity::sameMessage_data() {
    QTest::addColumn<MessageIdentity>("chosen");
    QTest::addColumn<MessageIdentity>("found");
    QTest::addColumn<bool>("same");
    const MessageIdentity known{"u1", 100, 42, true};
    const MessageIdentity sizeOnly{"u1", 100, 0, false};
    QTest::newRow("all three agree") << known << known << true;
    QTest::newRow("another size") << known << MessageIdentity{"u1", 101, 42, true} << false;
    QTest::newRow("another header") << known << MessageIdentity{"u1", 100, 43, true} << false;
    // A header known at the choice must be matched by one read now; a missing one counts as a
    // difference, not as unknown.
    QTest::newRow("the header not read this time") << known << sizeOnly << false;
    QTest::newRow("no header known: id and size decide")
        << sizeOnly << MessageIdentity{"u1", 100, 7, true} << true;
    QTest::newRow("another id") << known << MessageIdentity{"u2", 100, 42, true} << false;
    // Both sides are equal field by field and still not the same message: -1 stands for an unknown
    // size, and two unknowns prove nothing.
    QTest::newRow("no size known is no proof")
        << MessageIdentity{"u1", -1, 0, false} << MessageIdentity{"u1", -1, 0, false} << false;
    QTest::newRow("no id") << MessageIdentity{"", 100, 42, true} << MessageIdentity{"", 100, 42, true}
                           << false;
}

void TestMessageIdentity::sameMessage() {
    QFETCH(MessageIdentity, chosen);
    QFETCH(MessageIdentity, found);
    QFETCH(bool, same);
    // The side matters: a chosen identity without a header accepts a found one that has it, but
    // not the other way round.
    QCOMPARE(chosen.sameMessageAs(found), same);
}

void TestMessageIdentity::manyKeptInOneStore() {
    // Ids of different lengths side by side in one buffer: each comes back whole, with its own
    // size and header, in a part of the store too, and a copy that grows leaves the first alone.
    const QList<MessageIdentity> given{
        {"a", 10, 0, false}, {"", 20, 7, true}, {"longer-id.M1P2", 30, 9, true}};
    MessageIdentities store;
    for (const MessageIdentity& m : given)
        store << m;
    store.squeeze();
    QCOMPARE(store.size(), 3);
    for (qsizetype i = 0; i < given.size(); ++i)
        QCOMPARE(store.at(i), given[i]);
    // The flags go by position, so entries 0 and 2 stay and the empty id between them drops out.
    const MessageIdentities part = store.only({true, false, true});
    QList<MessageIdentity> walked;
    for (const MessageIdentity& m : part)
        walked << m;
    QCOMPARE(walked, (QList<MessageIdentity>{given[0], given[2]}));
    // Positions count within the part: its entry 1 is the store's entry 2.
    QCOMPARE(part.only({false, true}).at(0), given[2]);
    MessageIdentities grown = part;
    grown << MessageIdentity{"z", 40, 0, false};
    QCOMPARE(grown.size(), 3);
    QCOMPARE(grown.at(1), given[2]);
    QCOMPARE(part.size(), 2);
    QCOMPARE(store.size(), 3);
}

QTEST_GUILESS_MAIN(TestMessageIdentity)
#include "tst_messageidentity.moc"
