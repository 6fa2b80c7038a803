// The real binary choosing from a real Dovecot's list: messages of chosen dates, sizes and
// senders, a filter that deletes exactly those it selects and keeps the rest, --list and --count
// that delete nothing, and the deletion log that records what went.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>

using namespace plsr::test;

namespace {

// Fills mailboxes on a Dovecot server with five known messages, runs plsr-clean on them and
// compares what it prints, logs and leaves behind. The table in fixture() is the common source:
// the message texts, the expected sizes and the subjects looked for afterwards all come from it.
// Tests use mailboxes of their own, so a deletion in one cannot disturb another. After a run they
// wait for the server's sessions to end before they look at the mailbox, because a POP3 deletion
// is carried out at the end of its session.
struct Mail {
    const char* from;
    QByteArray subject; // as written in the header
    QString shown;      // as the program shows it
    int ageDays;        // -1: no Date field
    // 60000 puts a message above the 50K limit used in choices_data(), 100 well below it.
    int bodySize;
};

// In the order of their numbers on the server.
const QList<Mail>& fixture() {
    // The order matters: tests pick messages by index, and index i is number i + 1 on the server.
    // The subjects must stay distinct, since subjectsLeft() tells the messages apart by them.
    static const QList<Mail> mails{
        {"Shop <offers@shop.example>", "Sale", QStringLiteral("Sale"), 40, 100},
        {"Anna <anna@home.example>", "Photos", QStringLiteral("Photos"), 10, 60000},
        {"Shop <offers@shop.example>", "Undated", QStringLiteral("Undated"), -1, 100},
        {"Anna <anna@home.example>", "Old photos", QStringLiteral("Old photos"), 35, 60000},
        {"News <news@shop.example>", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_vom_Shop?=", QStringLiteral("Grüße vom Shop"),
         1, 100},
    };
    return mails;
}

// An hour off the day, so that no message falls on the edge of a day: the edges are the filter's
// own test.
QByteArray messageText(const Mail& mail, const QDateTime& now) {
    QByteArray text =
        "From: " + QByteArray(mail.from) + "\nTo: mailbox@localhost\nSubject: " + mail.subject + "\n";
    // The C locale gives English day and month names on every system, as a Date field needs. An
    // age of 40 gives now minus 40 * 86400 + 3600 = 3459600 seconds.
    if (mail.ageDays >= 0)
        text += "Date: " +
                QLocale::c()
                    .toString(now.addSecs(-qint64(mail.ageDays) * 86400 - 3600).toUTC(),
                              QStringLiteral("ddd, dd MMM yyyy hh:mm:ss '+0000'"))
                    .toLatin1() +
                "\n";
    // The empty line ends the header. The body is one line of 'x', so no body line can be taken
    // for a header field.
    return text + "\n" + QByteArray(mail.bodySize, 'x') + "\n";
}

// What POP3 counts: CR LF line ends.
qint64 wireSize(const QByteArray& text) {
    // Each LF counts once more for the CR sent with it: "a\nb\n" has 4 bytes here and 6 on the
    // wire. This holds for text without CR, as messageText() builds it.
    return text.size() + text.count('\n');
}

} // namespace

class TestPlsrCleanSelect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void choices_data();
    void choices();
    void listing();
    void deletionLog();
    void cleanupTestCase();

private:
    // A user of its own with the fixture's messages.
    void addMailbox(const QString& user);
    // The subjects of the messages still on the server.
    QSet<QString> subjectsLeft(const QString& user) const;
    // Starts the program and returns without waiting; callers use finish(). The class owns the
    // result, and the next call destroys it, so an earlier pointer must not be used after that.
    PlsrCleanRun* run(const QString& user, const QStringList& options);

    QTemporaryDir home_;
    DovecotServer server_;
    QString passwordFile_;
    // Fixed once for the whole test object. messageText() is called again to work out expected
    // sizes and must then give the same text that was stored.
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    // Declared last, so it is destroyed first, while the temporary directory still exists.
    std::unique_ptr<PlsrCleanRun> run_;
};

void TestPlsrCleanSelect::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    // Must be the password that addMailbox() gives its users. deletionLog() also searches the log
    // for this word.
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), "secret\n");
}

void TestPlsrCleanSelect::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanSelect::addMailbox(const QString& user) {
    QVERIFY2(server_.addUser(user, QStringLiteral("secret")), qPrintable(server_.errorString()));
    // Added in the table's order, which the tests expect to find again as message numbers 1 to 5.
    for (const Mail& mail : fixture())
        QVERIFY2(server_.addMessage(user, messageText(mail, now_)), qPrintable(server_.errorString()));
}

// Reads the Maildir on disk instead of asking over POP3, so the result does not depend on the
// program under test.
QSet<QString> TestPlsrCleanSelect::subjectsLeft(const QString& user) const {
    QSet<QString> left;
    // Both folders are needed: a message lies in "new" until the server has taken note of it and
    // in "cur" afterwards.
    for (const char* sub : {"cur", "new"}) {
        const QDir dir(server_.maildirPath(user) + u'/' + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Compares the raw header, encoded words included, and returns the decoded form. The 9
            // in mid() is the length of "Subject: ".
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("Subject: "))
                    for (const Mail& mail : fixture())
                        if (line.mid(9) == mail.subject)
                            left << mail.shown;
        }
    }
    return left;
}

PlsrCleanRun* TestPlsrCleanSelect::run(const QString& user, const QStringList& options) {
    // The account goes last, after the options of the test.
    run_ = std::make_unique<PlsrCleanRun>(QStringList{"--security", "none", "--port",
                                                      QString::number(server_.port()), "--password-file",
                                                      passwordFile_} +
                                              options + QStringList{user + QStringLiteral("@localhost")},
                                          home_.path());
    return run_.get();
}

void TestPlsrCleanSelect::choices_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // the last line: standard output for status 0, else standard error
    QTest::addColumn<QStringList>("deleted");
    qint64 oldBytes = 0;
    // Indexes 0 and 3 are 40 and 35 days old, the two messages that --older-than 30 selects.
    for (const int i : {0, 3})
        oldBytes += wireSize(messageText(fixture()[i], now_));
    // Ages 40 and 35 pass the limit, 10 and 1 do not. The message without a date is kept too: its
    // age is not known.
    QTest::newRow("older than 30 days")
        << QStringList{"--older-than", "30", "--yes"} << 0 << "2 message(s) have been deleted."
        << QStringList{"Sale", "Old photos"};
    // Messages 2 and 4 are larger than 50K. The newest two of the whole mailbox by date are 1 and
    // 10 days old, so message 2 is kept and message 4 goes. Counting by number would spare message
    // 4 instead, and counting among the large ones would spare both.
    QTest::newRow("larger, the newest kept")
        << QStringList{"--larger-than", "50K", "--keep-newest", "2", "--yes"} << 0
        << "1 message(s) have been deleted." << QStringList{"Old photos"};
    // "SHOP" matches three senders by name or address, and the subject narrows them to one: both
    // conditions must hold. Case is ignored, also for "Ü", and the subject is compared after
    // decoding.
    QTest::newRow("from and an encoded subject")
        << QStringList{"--from", "SHOP", "--subject", "grÜ", "--yes"} << 0
        << "1 message(s) have been deleted." << QStringList{"Grüße vom Shop"};
    QTest::newRow("nothing selected")
        << QStringList{"--from", "nobody", "--yes"} << 0
        << "No message selected: the connection was closed without QUIT; nothing "
           "was deleted."
        << QStringList{};
    QTest::newRow("count of the selection")
        << QStringList{"--count", "--older-than", "30"} << 0
        << QStringLiteral("2 message(s) selected, total %1 byte(s)").arg(oldBytes) << QStringList{};
    // An empty text skips the check of the last line; the content is checked in listing().
    QTest::newRow("list") << QStringList{"--list", "--older-than", "30"} << 0 << "" << QStringList{};
    QTest::newRow("no terminal, no --yes")
        << QStringList{"--older-than", "30"} << 6 << "Not confirmed" << QStringList{};
    // The directory "missing" does not exist. No message may be gone afterwards, so the log has to
    // be opened before anything is deleted.
    QTest::newRow("a log that cannot be written")
        << QStringList{"--older-than", "30", "--yes", "--log", home_.filePath("missing/deleted.log")} << 2
        << "Cannot open the deletion log" << QStringList{};
    // With no reader, opening a FIFO for writing would wait for good, deaf to INT and TERM.
    const QByteArray fifo = QFile::encodeName(home_.filePath(QStringLiteral("deletions.fifo")));
    // A FIFO left by an earlier call will do as well, hence EEXIST.
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
    QTest::newRow("a FIFO as the log")
        << QStringList{"--older-than", "30", "--yes", "--log", QFile::decodeName(fifo)} << 2
        << "Cannot open the deletion log " + QFile::decodeName(fifo) + ": It is a FIFO, not a regular file."
        << QStringList{};
}

void TestPlsrCleanSelect::choices() {
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QStringList, deleted);
    // Makes the row's name a user name, so each row has its own full mailbox: "older than 30 days"
    // gives "choiceolderthan30days" once in lower case.
    const QString user = QStringLiteral("choice%1").arg(QTest::currentDataTag()).remove(u' ').remove(u',');
    addMailbox(user.toLower());
    PlsrCleanRun* r = run(user.toLower(), options);
    QVERIFY(r->finish());
    QVERIFY2(r->status == status, qPrintable(r->describe() + server_.logTail()));
    if (!says.isEmpty()) {
        const QString where = status == 0 ? QString::fromUtf8(r->out) : withoutErrorPrefix(r->err);
        QVERIFY2(where.trimmed().split(u'\n').last().startsWith(says), qPrintable(r->describe()));
    }
    // The subjects are read from disk, where a message about to be removed could still be seen if
    // the session had not ended.
    QVERIFY(server_.waitForSessionsToEnd());
    // What must be left is the table without the deleted subjects. Comparing whole sets catches a
    // message wrongly deleted as well as one wrongly kept.
    QSet<QString> expected;
    for (const Mail& mail : fixture())
        if (!deleted.contains(mail.shown))
            expected << mail.shown;
    QCOMPARE(subjectsLeft(user.toLower()), expected);
}

// Every message, one a line with its fields, or as JSON; the mailbox stays whole.
void TestPlsrCleanSelect::listing() {
    const QString user = QStringLiteral("lister");
    addMailbox(user);
    PlsrCleanRun* all = run(user, {"--list"});
    QVERIFY(all->finish());
    QVERIFY2(all->status == 0, qPrintable(all->describe()));
    const QStringList lines = QString::fromUtf8(all->out).split(u'\n', Qt::SkipEmptyParts);
    // Checked before the loop, so that the index into fixture() stays in range.
    QCOMPARE(lines.size(), fixture().size());
    for (int i = 0; i < lines.size(); ++i) {
        const Mail& mail = fixture()[i];
        const QStringList fields = lines[i].split(u'\t');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QString::number(i + 1));
        // One day of difference is allowed below because daysTo() counts calendar days: at half
        // past midnight the extra hour of messageText() moves a date to the day before.
        if (mail.ageDays < 0)
            QCOMPARE(fields[1], QStringLiteral("unknown"));
        else
            QVERIFY2(qAbs(QDateTime::fromString(fields[1], Qt::ISODate).daysTo(now_) - mail.ageDays) <= 1,
                     qPrintable(lines[i]));
        QCOMPARE(fields[2], QString::number(wireSize(messageText(mail, now_))));
        QCOMPARE(fields[3], QString::fromLatin1(mail.from));
        QCOMPARE(fields[4], mail.shown);
    }

    PlsrCleanRun* old = run(user, {"--list", "--json", "--older-than", "30"});
    QVERIFY(old->finish());
    QVERIFY2(old->status == 0, qPrintable(old->describe()));
    const QJsonArray array = QJsonDocument::fromJson(old->out).array();
    QCOMPARE(array.size(), 2);
    QCOMPARE(array[0].toObject().value("number").toInt(), 1);
    // The second entry is message 4 on the server: the array holds the selected messages alone, in
    // the server's order.
    QCOMPARE(array[1].toObject().value("subject").toString(), QStringLiteral("Old photos"));
    QVERIFY(!array[0].toObject().value("uidl").toString().isEmpty());
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), fixture().size());
}

// One line a deleted message, appended; a clean of the whole mailbox through the settings'
// DeletionLog adds the count; never the password.
void TestPlsrCleanSelect::deletionLog() {
    const QString user = QStringLiteral("logged");
    addMailbox(user);
    const QString logPath = home_.filePath(QStringLiteral("deleted.log"));
    // "photos" selects "Photos" and "Old photos", indexes 1 and 3 of the table.
    PlsrCleanRun* chosen = run(user, {"--subject", "photos", "--yes", "--log", logPath});
    QVERIFY(chosen->finish());
    QVERIFY2(chosen->status == 0, qPrintable(chosen->describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log names senders and subjects, so group and others may neither read nor write it.
    QCOMPARE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther | QFileDevice::ExeOwner),
             QFileDevice::Permissions());
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Closed here because the same QFile is opened again below, to read the longer log from its
    // start.
    log.close();
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Mail& mail = fixture()[i == 0 ? 1 : 3];
        const QStringList fields = lines[i].split(u'\t');
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[7].size(), 16); // the header digest: the header was read
        const QDateTime at = QDateTime::fromString(fields[0], Qt::ISODate);
        QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTimeUtc())) < 300,
                 qPrintable(fields[0]));
        // In an ISO date the hyphens of the day stand at positions 4 and 7, so one after position
        // 10 belongs to a zone such as -05:00.
        QVERIFY2(fields[0].contains(u'Z') || fields[0].contains(u'+') || fields[0].lastIndexOf(u'-') > 10,
                 qPrintable(fields[0])); // the zone is written
        QCOMPARE(fields[1], user + QStringLiteral("@localhost"));
        QVERIFY(!fields[2].isEmpty()); // the UIDL
        QVERIFY(QDateTime::fromString(fields[3], Qt::ISODate).isValid());
        QCOMPARE(fields[4], QString::fromLatin1(mail.from));
        QCOMPARE(fields[5], mail.shown);
        QCOMPARE(fields[6], QString::number(wireSize(messageText(mail, now_))));
    }

    const QString config =
        writeFile(home_, QStringLiteral("log.ini"), "[settings]\nDeletionLog=" + logPath.toUtf8() + "\n");
    // No --log this time: the path has to come from the settings file.
    PlsrCleanRun* whole = run(user, {"--yes", "--config", config});
    QVERIFY(whole->finish());
    QVERIFY2(whole->status == 0, qPrintable(whole->describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), 0);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray all = log.readAll();
    const QStringList after = QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts);
    // The two lines from before and a single one for the three messages that were left, since this
    // run deletes without choosing.
    QCOMPARE(after.size(), 3);
    // The earlier lines must be unchanged: the log is appended to, not written anew.
    QCOMPARE(after.mid(0, 2), lines);
    QVERIFY2(
        after[2].endsWith(QStringLiteral("\t") + user + QStringLiteral("@localhost\t3 message(s) deleted")),
        qPrintable(after[2]));
    QVERIFY(!all.contains("secret"));
}

QTEST_GUILESS_MAIN(TestPlsrCleanSelect)
#include "tst_plsrclean_select.moc"
