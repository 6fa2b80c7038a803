// plsr-clean's filters over IMAP against a real Dovecot, in plain text and over TLS, where the
// server narrows the list by UID SEARCH: the messages deleted are exactly those the filter
// chooses, where Dovecot's matching differs from ours (encoded words, letter case beyond ASCII,
// quotes in an address, a Date in a far zone near the edge), and text typed with quotes, line ends
// or a literal's header changes nothing but the choice. Folder names go in modified UTF-7.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/Maildir.h"
#include "support/TestCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr::test;

// Each test fills the mailbox of a new Dovecot user, runs the command on it and waits for the
// sessions to end. It then looks at the server's own traces: the Maildir on disk for what is left,
// and the log for how many headers were fetched. The second figure shows whether the search spared
// the client from reading the whole list, which the deletions alone would not reveal. connection()
// and account() build the arguments for one transport and must be given the same tls value.
class TestPlsrCleanImapSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filterChoosesWhatTheServerFound_data();
    void filterChoosesWhatTheServerFound();
    void listShowsWhatTheFilterChose();
    void folderNamedBeyondAscii();
    void cleanupTestCase();

private:
    QStringList connection(bool tls) const;
    QString account(const QString& user, bool tls) const;
    QTemporaryDir home_;
    QString passwordFile_;
    TestCertificates certs_;
    DovecotServer server_;
};

namespace {

// Message-IDs come from a counter and not from the subject, because subjects here hold quotes,
// backslashes and encoded words that would break the id.
QByteArray message(const QByteArray& from, const QByteArray& subject, const QByteArray& date,
                   int bodyBytes = 10) {
    static int n = 0;
    return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\nMessage-ID: <m" +
           QByteArray::number(++n) + "@test>\r\n\r\n" + QByteArray(bodyBytes, 'x') + "\r\n";
}

// Writes the same instant as the clock of another zone shows it. 20:00 UTC on 1 Jan 2001 with an
// offset of 840 minutes becomes "Tue, 2 Jan 2001 10:00:00 +1400". The name tables keep the day and
// month in English whatever the locale.
QByteArray rfc2822(const QDateTime& at, int offsetMinutes) {
    const QDateTime local = at.toOffsetFromUtc(offsetMinutes * 60);
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is written apart from the digits, so these are worked out from the absolute value:
    // -90 gives 90 / 60 = 1 and 90 % 60 = 30, hence "-0130".
    const int abs = std::abs(offsetMinutes);
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday and month() from 1 to 12, hence the - 1
    // for both tables.
    return QByteArray(days[local.date().dayOfWeek() - 1]) + ", " + QByteArray::number(local.date().day()) +
           ' ' + months[local.date().month() - 1] + ' ' + QByteArray::number(local.date().year()) + ' ' +
           local.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' ' +
           (offsetMinutes < 0 ? '-' : '+') + QByteArray::number(abs / 60).rightJustified(2, '0') +
           QByteArray::number(abs % 60).rightJustified(2, '0');
}

// The subjects of the messages left in a Maildir.
QStringList subjectsIn(const QString& maildir) {
    QStringList subjects;
    // A Maildir keeps fresh messages in new and moves them to cur once a client has opened the
    // folder, so survivors can be in either.
    for (const char* sub : {"new", "cur"}) {
        const QDir dir(maildir + u'/' + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Takes the subject as stored: an encoded word stays encoded, as in the expected list.
            // trimmed() drops the CR left by splitting at LF. The bodies hold only x's, so no body
            // line can pass for a subject.
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("Subject: "))
                    subjects << QString::fromLatin1(line.mid(9).trimmed());
        }
    }
    // The files are not listed in subject order, so sorting gives a fixed order to compare with.
    subjects.sort();
    return subjects;
}

// How many messages' headers Dovecot's sessions of `user` fetched, from its log.
int headersFetched(const DovecotServer& server, const QString& user) {
    QFile log(QDir(server.folder()).filePath(QStringLiteral("dovecot.log")));
    // -1 can never equal an expected count, so an unreadable log is not taken for a run that
    // fetched nothing.
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    int total = 0;
    const QRegularExpression count(QStringLiteral("hdr_count=(\\d+)"));
    // Adds up the sessions of one user, since a run may open more than one. The closing bracket in
    // the text looked for matters: the twelve rows make both search1 and search10, and without it
    // the first would also count the log lines of the second.
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains("imap(" + user.toUtf8() + ")"))
            if (const QRegularExpressionMatch m = count.match(QString::fromUtf8(line)); m.hasMatch())
                total += m.captured(1).toInt();
    return total;
}

} // namespace

void TestPlsrCleanImapSearch::initTestCase() {
    QVERIFY(home_.isValid());
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), "secret\n");
    QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_, TestCertificates::Pop); // the command connects to 127.0.0.1, without SNI
    // Both TLS and IMAP are enabled before start(), as the rows need the plain IMAP port and the
    // TLS one.
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestPlsrCleanImapSearch::cleanupTestCase() {
    server_.stop();
}

QStringList TestPlsrCleanImapSearch::connection(bool tls) const {
    return tls ? QStringList{"--security", "tls", "--ca-file", certs_.caFile()}
               : QStringList{"--security", "none"};
}

QString TestPlsrCleanImapSearch::account(const QString& user, bool tls) const {
    return QStringLiteral("imap://%1@127.0.0.1:%2")
        .arg(user)
        .arg(tls ? server_.imapTlsPort() : server_.imapPort());
}

void TestPlsrCleanImapSearch::filterChoosesWhatTheServerFound_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("fetched"); // headers, of the seven: only what the server found
    // Must stay in sorted order, '=' before capitals before small letters, because subjectsIn()
    // returns a sorted list and the two are compared element by element.
    const QStringList all{"=?UTF-8?Q?Pr=C3=BCfung_bestanden?=",
                          "Big sale",
                          "Edge kept",
                          "Edge old",
                          "Hello",
                          "Lunch",
                          "say \"hi\" \\ {3}"};
    const auto without = [&all](const QStringList& gone) {
        QStringList left = all;
        for (const QString& g : gone)
            left.removeAll(g);
        return left;
    };
    for (const bool tls : {false, true}) {
        const char* way = tls ? "TLS, " : "plain, ";
        // The stored subject is an encoded word for "Prüfung bestanden", so it matches "PRÜFUNG"
        // only after decoding and with Ü and ü taken as equal.
        QTest::newRow(QByteArray(way + QByteArray("subject beyond ASCII, other case, encoded")).constData())
            << tls << QStringList{"--subject", "PRÜFUNG"} << without({"=?UTF-8?Q?Pr=C3=BCfung_bestanden?="})
            << 1;
        // Big sale is 40 days old in -1200; Edge old 30 days and an hour in +1400, Edge kept an hour short of
        // 30 in -1200.
        QTest::newRow(QByteArray(way + QByteArray("older than 30 days at the edge")).constData())
            << tls << QStringList{"--older-than", "30"} << without({"Big sale", "Edge old"}) << 3;
        // The text runs across the quoted name and into the address, so it has to match the From
        // header as written, quotes and bracket included.
        QTest::newRow(QByteArray(way + QByteArray("sender with quotes and brackets")).constData())
            << tls << QStringList{"--from", "\"Shop\" <deals@"} << without({"Big sale"}) << 1;
        // The {3} at the end looks like the header of an IMAP literal. Sent unprotected, it would
        // make the server take the next three bytes as data.
        QTest::newRow(QByteArray(way + QByteArray("quotes, backslash and a literal's header")).constData())
            << tls << QStringList{"--subject", "say \"hi\" \\ {3}"} << without({"say \"hi\" \\ {3}"}) << 1;
        // Sent as typed, the line end would close the search and start a DELETE command. As plain
        // text it matches no subject, so all seven stay and no header is fetched.
        QTest::newRow(QByteArray(way + QByteArray("a line end and a command typed")).constData())
            << tls << QStringList{"--subject", "Hello\r\nX DELETE INBOX"} << all << 0;
        // "Hello" is from Ann too but small, so only "Lunch" meets both. One header fetched means
        // that the search already narrowed by both.
        QTest::newRow(QByteArray(way + QByteArray("size and sender together")).constData())
            << tls << QStringList{"--larger-than", "1K", "--from", "ann"} << without({"Lunch"}) << 1;
    }
}

void TestPlsrCleanImapSearch::filterChoosesWhatTheServerFound() {
    QFETCH(bool, tls);
    QFETCH(QStringList, options);
    QFETCH(int, fetched);
    // Gives each row a user of its own, which keeps both the mailbox and the header count of the
    // log apart from other rows.
    static int n = 0;
    const QString user = QStringLiteral("search%1").arg(++n);
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // IMAP date searches compare days without time or zone, so the server cannot settle the edge
    // alone. If now is 12:00 UTC, "Edge old" reads 01:00 on the day after this one and "Edge kept"
    // 01:00 on this day: the message to keep bears the earlier date. So three headers are fetched
    // and the filter, working with instants, deletes two. The hour on either side leaves time for
    // the run itself.
    const QDateTime thirty = now.addDays(-30);
    for (const QByteArray& m :
         {message("\"Shop\" <deals@shop.example>", "Big sale", rfc2822(now.addDays(-40), -12 * 60)),
          message("=?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>",
                  "=?UTF-8?Q?Pr=C3=BCfung_bestanden?=", rfc2822(now, 0)),
          message("Ann <ann@example.org>", "Lunch", rfc2822(now, 60), 4000),
          message("Ann <ann@example.org>", "Hello", rfc2822(now, 0)),
          message("Bob <bob@example.org>", "Edge old", rfc2822(thirty.addSecs(-3600), 14 * 60)),
          message("Bob <bob@example.org>", "Edge kept", rfc2822(thirty.addSecs(3600), -12 * 60)),
          message("Bob <bob@example.org>", "say \"hi\" \\ {3}", rfc2822(now, 0))})
        QVERIFY(server_.addMessage(user, m));
    PlsrCleanRun run(QStringList{"--yes", "--no-rounds", "--password-file", passwordFile_} + connection(tls) +
                         options + QStringList{account(user, tls)},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // Comes before both checks below, since the Maildir and the log are only complete once the
    // sessions are over.
    QVERIFY(server_.waitForSessionsToEnd());
    // QTEST compares with the row's "left" column directly, which is why that column has no QFETCH
    // above.
    QTEST(subjectsIn(server_.maildirPath(user)), "left");
    const int read = headersFetched(server_, user);
    QVERIFY2(read == fetched, qPrintable(QString::number(read) + u'\n' + run.describe()));
}

void TestPlsrCleanImapSearch::listShowsWhatTheFilterChose() {
    // The lines print as the rows come: only the messages the search found, the others never read.
    const QString user = QStringLiteral("listed");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    for (const char* subject : {"Big sale", "Hello", "Summer sale", "Lunch"})
        QVERIFY(server_.addMessage(
            user, message("Shop <deals@shop.example>", subject, "Mon, 1 Jan 2001 10:00:00 +0000")));
    PlsrCleanRun run(
        QStringList{"--list", "--subject", "SALE", "--no-rounds", "--password-file", passwordFile_} +
            connection(false) + QStringList{account(user, false)},
        home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    // trimmed() removes the last line end, which would otherwise add an empty third element to the
    // split.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains("Big sale") && lines[1].contains("Summer sale"), run.out.constData());
    // Two headers for two lines shown: the other two messages were ruled out by the server's
    // search.
    QCOMPARE(headersFetched(server_, user), 2);
    QCOMPARE(server_.messageCount(user), 4);
}

void TestPlsrCleanImapSearch::folderNamedBeyondAscii() {
    const QString user = QStringLiteral("drafts");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 2));
    // Dovecot keeps a Maildir++ folder under its modified UTF-7 name.
    const QFileInfo inbox(server_.maildirPath(user));
    // In modified UTF-7 the ü, U+00FC, is the bytes 00 FC in base64, "APw", set between "&" and
    // "-". The command is given "Entwürfe" and has to arrive at this same name by itself.
    Maildir drafts(inbox.filePath() + QStringLiteral("/.Entw&APw-rfe"), inbox.ownerId(), inbox.groupId());
    QVERIFY2(drafts.create(), qPrintable(drafts.errorString()));
    QVERIFY(drafts.addMessage("Subject: one\n\nx\n"));
    QVERIFY(drafts.addMessage("Subject: two\n\nx\n"));
    QVERIFY(drafts.addMessage("Subject: three\n\nx\n"));
    PlsrCleanRun run(
        QStringList{"--yes", "--no-rounds", "--folder", "Entwürfe", "--password-file", passwordFile_} +
            connection(false) + QStringList{account(user, false)},
        home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(drafts.messageCount(), 0);
    QCOMPARE(server_.messageCount(user), 2); // the inbox untouched
}

QTEST_GUILESS_MAIN(TestPlsrCleanImapSearch)
#include "tst_plsrclean_imapsearch.moc"
