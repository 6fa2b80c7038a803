// The deletion log: one line a deleted message whatever its fields hold, the count where the
// list was not read, nothing where nothing went; the file created for its owner alone and only
// ever appended to.

#include "clean/DeletionLog.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>

using namespace plsr;

namespace {

// The fixed offset of 3600 seconds gives the "+01:00" in the expected lines, so the results do not
// depend on the time zone of the machine that runs the test.
const QDateTime At(QDate(2026, 12, 19), QTime(8, 15, 30), QTimeZone(3600));

// The expected lines spell out this date, size and digest, so a change here has to be made there
// too. The digest's top digit is zero: a row passes only if the log pads the number to sixteen hex
// digits.
MessageSummary row(const QString& uidl, const QString& from, const QString& subject) {
    MessageSummary m;
    m.number = 1;
    m.uidl = uidl;
    m.size = 2048;
    // Five hours behind UTC while the log's own time is one hour ahead: a message date converted
    // to the zone of the log would not match the expected "-05:00".
    m.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-5 * 3600));
    m.from = from;
    m.subject = subject;
    m.headerRead = true;
    m.headerDigest = 0x0123456789abcdefULL;
    return m;
}

} // namespace

class TestDeletionLog : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void appendsForTheOwnerOnly();
    void onlyARegularFileIsOpened_data();
    void onlyARegularFileIsOpened();
};

void TestDeletionLog::lines_data() {
    QTest::addColumn<MessageList>("rows");
    QTest::addColumn<qint32>("removed");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("emptied"); // the Trash the messages were expunged from after the move
    // Time and account open the count lines as well as the message lines. A message's line adds
    // six fields, tab-separated: uidl, date, sender, subject, size and digest.
    const QString head = QStringLiteral("2026-12-19T08:15:30+01:00\tbob@mailhost\t");
    QTest::newRow("a row")
        << MessageList{row("u1", "Ann <ann@x>", "Hello")} << 1 << QString()
        << head + "u1\t2026-01-02T03:04:05-05:00\tAnn <ann@x>\tHello\t2048\t0123456789abcdef\n"
        << QString();
    // The digest stays set in this row, so "unknown" in the last column has to come from
    // headerRead being false, not from a zero digest. Sender and subject stay as empty fields,
    // which keeps the number of columns the same.
    MessageSummary undated = row("u2", QString(), QString());
    undated.date.reset();
    undated.headerRead = false;
    QTest::newRow("unknown date, no header")
        << MessageList{undated} << 1 << QString() << head + "u2\tunknown\t\t\t2048\tunknown\n"
        << QString();
    // A tab or line end inside a field would otherwise split the line. Backslashes are doubled so
    // that a subject with a typed backslash and n stays distinct from one with a real line end.
    QTest::newRow("tabs, line ends, backslashes")
        << MessageList{row("u3", "a\tb", "one\r\ntwo \\n")} << 1 << QString()
        << head + "u3\t2026-01-02T03:04:05-05:00\ta\\tb\tone\\r\\ntwo \\\\n\t2048\t0123456789abcdef\n"
        << QString();
    // The mask is five asterisks for a secret of eight characters, so it does not give away the
    // length.
    QTest::newRow("the password in a subject")
        << MessageList{row("u4", "x", "your password is hunter22")} << 1 << QStringLiteral("hunter22")
        << head + "u4\t2026-01-02T03:04:05-05:00\tx\tyour password is *****\t2048\t0123456789abcdef\n"
        << QString();
    QTest::newRow("two rows") << MessageList{row("a", "f", "s"), row("b", "g", "t")} << 2 << QString()
                              << head + "a\t2026-01-02T03:04:05-05:00\tf\ts\t2048\t0123456789abcdef\n" +
                                     head + "b\t2026-01-02T03:04:05-05:00\tg\tt\t2048\t0123456789abcdef\n"
                              << QString();
    // With no rows to name, the line falls back on the removed count: 523 gives one line of three
    // fields.
    QTest::newRow("list not read: the count")
        << MessageList{} << 523 << QString() << head + "523 message(s) deleted\n"
        << QString();
    QTest::newRow("moved to the Trash and expunged there: one more line of three fields")
        << MessageList{row("11.7", "f", "s")} << 1 << QString()
        << head + "11.7\t2026-01-02T03:04:05-05:00\tf\ts\t2048\t0123456789abcdef\n" + head +
               "1 message(s) were also removed from [Gmail]/Bin\n"
        << QStringLiteral("[Gmail]/Bin");
    QTest::newRow("the count, and the Trash")
        << MessageList{} << 40 << QString()
        << head + "40 message(s) deleted\n" + head +
               "40 message(s) were also removed from [Gmail]/Papierkorb\n"
        << QStringLiteral("[Gmail]/Papierkorb");
    // A count of zero yields no text at all, not even the time and account.
    QTest::newRow("nothing deleted") << MessageList{} << 0 << QString() << QString() << QString();
}

// The outcome is filled by hand and the time is passed in, so the formatting is checked without a
// server, a clock or a file.
void TestDeletionLog::lines() {
    QFETCH(MessageList, rows);
    QFETCH(qint32, removed);
    QFETCH(QString, secret);
    QFETCH(QString, expected);
    QFETCH(QString, emptied);
    CleanOutcome outcome;
    outcome.end = CleanEnd::Deleted;
    outcome.removed = removed;
    outcome.deletedMessages = rows;
    outcome.emptiedFolder = emptied;
    QCOMPARE(QString::fromUtf8(deletionLogLines(outcome, QStringLiteral("bob@mailhost"), At, secret)),
             expected);
}

// Two logs are opened one after the other on the same path, each in its own scope, so the first is
// destroyed before the second opens. Both lines must be there at the end: an open that truncated
// would leave only "second".
void TestDeletionLog::appendsForTheOwnerOnly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("deleted.log"));
    {
        DeletionLog log(path);
        QVERIFY2(log.open(), qPrintable(log.error()));
        QVERIFY(log.append("first\n"));
    }
    // Qt reports the current user's rights next to the owner's. With the user bits masked off,
    // what remains must be the owner's read and write alone, so a group or other bit fails the
    // comparison.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        DeletionLog log(path);
        QVERIFY(log.open());
        QVERIFY(log.append("second\n"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));

    // The parent folder does not exist: open() has to fail with a message and not create the
    // folder.
    DeletionLog nowhere(dir.filePath(QStringLiteral("missing/deleted.log")));
    QVERIFY(!nowhere.open());
    QVERIFY(!nowhere.error().isEmpty());
}

void TestDeletionLog::onlyARegularFileIsOpened_data() {
    QTest::addColumn<QString>("name"); // in the test's folder, or a path of its own
    QTest::addColumn<QString>("error");
    // A FIFO no one reads would hold open() for good: the open must come back at once.
    QTest::newRow("a FIFO without a reader") << "fifo"
                                             << "It is a FIFO, not a regular file.";
    QTest::newRow("a folder") << "folder"
                              << "It is a folder, not a file.";
    QTest::newRow("a device") << "/dev/null"
                              << "It is a device, not a regular file.";
    // The expected text names the FIFO, not the link: what counts is the kind of file the link
    // leads to.
    QTest::newRow("a link to a FIFO") << "link"
                                      << "It is a FIFO, not a regular file.";
}

void TestDeletionLog::onlyARegularFileIsOpened() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("fifo")), dir.filePath(QStringLiteral("link"))));
    // A name with a leading slash, such as /dev/null, is used as it stands; the others are looked
    // up in the temporary folder.
    const QString path = name.startsWith(u'/') ? name : dir.filePath(name);

    DeletionLog log(path);
    QVERIFY(!log.open());
    QCOMPARE(log.error(), error);
    // The free function must give the same text as a failed open(), so a path can be judged
    // without keeping a log object.
    QCOMPARE(deletionLogProblem(path), error);
}

QTEST_APPLESS_MAIN(TestDeletionLog)
#include "tst_deletionlog.moc"
