// plsr-clean over IMAP against a real Dovecot: the filters keep their meanings (the same
// selection as over POP3, read here from UID SEARCH and UID FETCH), --folder cleans the folder
// named and no other, and --count deletes nothing. At Gmail (our scripted server), where the chosen
// messages go through the Trash, the closing line, --json and the deletion log say so.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/Maildir.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr::test;

// Runs the command-line program against a server prepared by the test, then checks its exit
// status, its output and what is left on the server. The Dovecot started in initTestCase serves
// filters and otherFolderOnly, which add users of their own, so the deletions of one run cannot
// change the counts of another. The Gmail and logout tests each start a scripted server inside the
// test process instead. They draw on the password file and the certificates that initTestCase puts
// under home_, so it has to succeed first.
class TestPlsrCleanImap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filters_data();
    void filters();
    void otherFolderOnly();
    void atGmailTheTrashEmptiedIsTold_data();
    void atGmailTheTrashEmptiedIsTold();
    void logoutReachesTheServerAfterTheExit_data();
    void logoutReachesTheServerAfterTheExit();
    void cleanupTestCase();

private:
    QTemporaryDir home_;
    TestCertificates certs_;
    // Holds "secret" and a line end, the password given to the Dovecot users added below, so
    // logins succeed in these tests.
    QString passwordFile_;
    DovecotServer server_;
};

namespace {

// The subject also forms the Message-ID, so messages with different subjects get different ids.
// The default body of 10 bytes keeps a message far below the 1K filter, while a body of 4000 takes
// it over.
QByteArray message(const QByteArray& from, const QByteArray& subject, const QByteArray& date,
                   int bodyBytes = 10) {
    return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\nMessage-ID: <" + subject +
           "@test>\r\n\r\n" + QByteArray(bodyBytes, 'x') + "\r\n";
}

} // namespace

void TestPlsrCleanImap::initTestCase() {
    QVERIFY(home_.isValid());
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), "secret\n");
    QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
    // IMAP is enabled before start(), and the tests ask for imapPort() only once the server is up.
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestPlsrCleanImap::cleanupTestCase() {
    server_.stop();
}

void TestPlsrCleanImap::filters_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("left");
    // The filter ignores letter case: "SALE" picks "Big sale" and "Summer sale", so 4 - 2 = 2
    // stay.
    QTest::newRow("subject") << QStringList{"--subject", "SALE"} << 2;
    QTest::newRow("sender") << QStringList{"--from", "shop.example"} << 2;
    QTest::newRow("older than 30 days") << QStringList{"--older-than", "30"} << 2;
    // Only "Lunch", with its body of 4000 bytes, is larger than 1K, so three stay.
    QTest::newRow("larger than 1K") << QStringList{"--larger-than", "1K"} << 3;
    // Both filters must hold. Two messages have "sale" and two are old, but only "Big sale" is
    // both, so three stay. If either filter were enough, "Summer sale" and "Lunch" would go too
    // and one would stay.
    QTest::newRow("two filters narrow") << QStringList{"--subject", "sale", "--older-than", "30"} << 3;
    // filters() passes --yes in each row, so this one also shows that --count deletes nothing even
    // when the deletion is confirmed.
    QTest::newRow("count only") << QStringList{"--count"} << 4;
}

void TestPlsrCleanImap::filters() {
    QFETCH(QStringList, options);
    QFETCH(int, left);
    // The counter outlives the row, so each row gets a new user (filter1, filter2 and so on) and
    // starts from the full four messages, whatever earlier rows deleted.
    static int n = 0;
    const QString user = QStringLiteral("filter%1").arg(++n);
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessage(
        user, message("Shop <deals@shop.example>", "Big sale", "Mon, 1 Jan 2001 10:00:00 +0000")));
    // Dated at the moment of the run, so this message stays younger than 30 days whenever the test
    // is run. The two dated January 2001 are the old ones.
    QVERIFY(server_.addMessage(
        user, message("Shop <deals@shop.example>", "Summer sale",
                      QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1())));
    QVERIFY(server_.addMessage(
        user, message("Ann <ann@example.org>", "Lunch", "Tue, 2 Jan 2001 10:00:00 +0000", 4000)));
    QVERIFY(server_.addMessage(
        user, message("Ann <ann@example.org>", "Hello",
                      QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1())));
    const QString account = QStringLiteral("imap://%1@127.0.0.1:%2").arg(user).arg(server_.imapPort());
    PlsrCleanRun run(
        QStringList{"--yes", "--security", "none", "--no-rounds", "--password-file", passwordFile_} +
            options + QStringList{account},
        home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // The mailbox is counted after the sessions have ended, so the count is not taken while one
    // may still be changing it.
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(user), left);
}

void TestPlsrCleanImap::otherFolderOnly() {
    const QString user = QStringLiteral("folders");
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 3));
    // A Maildir++ folder beside the inbox, with two messages of its own, owned as the inbox is.
    const QFileInfo inbox(server_.maildirPath(user));
    // The leading dot marks a Maildir++ subfolder, so the directory .Spam is the folder that IMAP
    // and --folder call Spam. The inbox's owner and group are passed on so that the server has the
    // same access to both.
    Maildir spam(inbox.filePath() + QStringLiteral("/.Spam"), inbox.ownerId(), inbox.groupId());
    QVERIFY2(spam.create(), qPrintable(spam.errorString()));
    QVERIFY(spam.addMessage("Subject: junk\n\nx\n"));
    QVERIFY(spam.addMessage("Subject: more junk\n\nx\n"));
    const QString account = QStringLiteral("imap://%1@127.0.0.1:%2").arg(user).arg(server_.imapPort());
    PlsrCleanRun run({"--yes", "--security", "none", "--no-rounds", "--folder", "Spam", "--password-file",
                      passwordFile_, account},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(spam.messageCount(), 0);
    QCOMPARE(server_.messageCount(user), 3); // the inbox untouched
}

void TestPlsrCleanImap::atGmailTheTrashEmptiedIsTold_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("the closing line") << false;
    QTest::newRow("--json") << true;
}

void TestPlsrCleanImap::atGmailTheTrashEmptiedIsTold() {
    QFETCH(bool, json);
    ScriptedImapServer gmail;
    for (const char* subject : {"Holiday photos", "Report", "More photos", "Invoice"})
        gmail.addMessage(subject);
    QVERIFY(gmail.listen());
    // Both rows share home_, so each names its own log. In a common file, lines from the first row
    // could upset the count of three lines below.
    const QString log = home_.filePath(json ? QStringLiteral("gmail-json.log") : QStringLiteral("gmail.log"));
    QStringList options{"--yes", "--security",      "none",       "--subject", "photos", "--log",
                        log,     "--password-file", passwordFile_};
    if (json)
        options << QStringLiteral("--json");
    PlsrCleanRun run(options + QStringList{QStringLiteral("imap://bob@127.0.0.1:%1").arg(gmail.port())},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // The closing text has two lines, and --json must carry both of them, line end included, in
    // its "message" field.
    const QString told = QStringLiteral(
        "2 message(s) have been deleted.\nThe deleted message(s) were also removed from [Gmail]/Bin.");
    if (json) {
        const QJsonObject o = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(o.value("emptiedFolder").toString(), QStringLiteral("[Gmail]/Bin"));
        QCOMPARE(o.value("removed").toInt(), 2);
        QCOMPARE(o.value("message").toString(), told);
    } else {
        QVERIFY2(QString::fromUtf8(run.out).contains(told), qPrintable(run.describe()));
    }
    QCOMPARE(gmail.subjects(ScriptedImapServer::Inbox), (QByteArrayList{"Report", "Invoice"}));
    // At Gmail a message can leave the inbox and still be kept in All Mail, so the inbox alone
    // would not prove the deletion. Four messages less the two with "photos" leaves two here as
    // well.
    QCOMPARE(gmail.allMail(), 2);
    // A line a message, then one of three fields for the Trash: a reader of the message lines
    // finds them as before.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Two message lines and one for the Trash. This check returns on failure, so lines[0] to
    // lines[2] below are never read from a shorter list.
    QCOMPARE(lines.size(), 3);
    // value(5) gives an empty string when the line has fewer fields, so a malformed line fails the
    // comparison instead of stopping the test program.
    QCOMPARE(lines[0].split(u'\t').value(5), QStringLiteral("Holiday photos"));
    QCOMPARE(lines[1].split(u'\t').value(5), QStringLiteral("More photos"));
    QCOMPARE(lines[1].split(u'\t').size(), 8);
    const QStringList trash = lines[2].split(u'\t');
    QCOMPARE(trash.size(), 3);
    QCOMPARE(trash[2], QStringLiteral("2 message(s) were also removed from [Gmail]/Bin"));
}

void TestPlsrCleanImap::logoutReachesTheServerAfterTheExit_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("rounds");
    QTest::newRow("plain") << false << false;
    QTest::newRow("TLS") << true << false;
    QTest::newRow("TLS, rounds") << true << true;
}

// The clean ends on the expunges' answers, and the program may exit before the server has read
// the LOGOUT sent: it has to reach the server all the same, from a server that never answers it.
void TestPlsrCleanImap::logoutReachesTheServerAfterTheExit() {
    QFETCH(bool, tls);
    QFETCH(bool, rounds);
    ScriptedImapServer server;
    server.speakPlainImap();
    // With no answer to LOGOUT, a program that waited for one would be held up. The test can then
    // tell the sending of the command from its completion.
    server.silentAtLogout();
    server.addMessages(3);
    if (tls) {
        // The server shows a certificate of the tests' own authority, and the run below gets that
        // authority through --ca-file. Without it the TLS rows would end as untrusted.
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    QVERIFY(server.listen());
    QStringList options{"--yes", "--password-file", passwordFile_, rounds ? "--rounds" : "--no-rounds"};
    options << (tls ? QStringList{"--security", "tls", "--ca-file", certs_.caFile()}
                    : QStringList{"--security", "none"});
    PlsrCleanRun run(options + QStringList{QStringLiteral("%1://bob@127.0.0.1:%2")
                                               .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                                               .arg(server.port())},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    QCOMPARE(server.allMail(), 0);
    // Counts by the end of the line because the tag before LOGOUT is chosen by the client and not
    // known here.
    const auto logouts = [&server] {
        qsizetype n = 0;
        for (const QByteArray& line : server.commands())
            n += line.endsWith(" LOGOUT") ? 1 : 0;
        return n;
    };
    // The server lives in this process and reads its socket only while the event loop runs, so the
    // check is repeated with events processed in between. One look right after the exit could come
    // before the bytes are read.
    QTRY_VERIFY2(logouts() >= 1, server.commands().join(" | ").constData());
}

// Makes a main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPlsrCleanImap)
#include "tst_plsrclean_imap.moc"
