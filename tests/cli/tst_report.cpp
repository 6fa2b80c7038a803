// What the command says and returns at the end: one exit status per way out, the closing text
// the window's box would have shown, and the JSON object.

#include "cli/Report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace plsr;
using namespace plsr::cli;

// Reports are filled in by hand and passed to exitStatusFor, endingText, endingIsSuccess and
// reportJson, so no process or server is needed. One table covers the ways the engine itself can
// end, the other the runs in which messages were selected first, where the choice explains an
// ending the engine only knows as declined. In both tables an interruption outranks the rest. The
// metatype declarations let these enums travel through the QTest columns, from a _data function to
// the QFETCH of its test.
Q_DECLARE_METATYPE(plsr::CleanEnd)
Q_DECLARE_METATYPE(plsr::cli::Ending)
Q_DECLARE_METATYPE(plsr::cli::Choice)

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void interruptedAtQuit();
    void json();
    void jsonNamesTheMechanism();
    void jsonNamesTheTrashEmptied();
    void selectionEndings_data();
    void selectionEndings();
};

// The rows fix what scripts may rely on: 0 for success, 1 when some messages were refused, 2 for a
// bad account, 3 for a refused password or token, 4 when the connection or a needed server feature
// fails, 5 for a permanent failure or an unexpected or unconfirming reply, 6 without a go-ahead,
// 75 for a passing condition and 130 for an interruption. A new CleanEnd needs its place among
// them and a row here.
void TestReport::endings_data() {
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("success");
    const QString allGone = QStringLiteral("All message(s) have been deleted.");
    const Ending e = Ending::Engine;
    QTest::newRow("deleted") << CleanEnd::Deleted << 0 << allGone << e << 0 << allGone << true;
    // The end is Deleted as in the row above; the refused count alone turns status 0 into 1 and
    // success into failure. The text says 5 although the test sets a count of 3, because the box
    // text is passed on and not worked out again.
    QTest::newRow("some refused") << CleanEnd::Deleted << 2 << "2 of 5 message(s) could not be deleted !!"
                                  << e << 1 << "2 of 5 message(s) could not be deleted !!" << false;
    // Finding nothing to delete counts as success, so a scheduled run on an empty mailbox does not
    // report an error.
    QTest::newRow("empty") << CleanEnd::AlreadyEmpty << 0 << "Mailbox already empty !!" << e << 0
                           << "Mailbox already empty !!" << true;
    QTest::newRow("bad account") << CleanEnd::Rejected << 0 << "Invalid POP3 account !!" << e << 2
                                 << "Invalid POP3 account !!" << false;
    QTest::newRow("user refused") << CleanEnd::UserRefused << 0 << "Invalid POP3 account !!" << e << 2
                                  << "Invalid POP3 account !!" << false;
    QTest::newRow("password refused")
        << CleanEnd::PasswordRefused << 0 << "Invalid password" << e << 3 << "Invalid password" << false;
    // The server's reply stands on a second line of the box text, and endingText must keep both
    // lines as they are.
    const QString tokenRefused = QStringLiteral("Sign-in was refused by the server !!\n-ERR [AUTH] expired");
    QTest::newRow("token refused") << CleanEnd::TokenRefused << 0 << tokenRefused << e << 3 << tokenRefused
                                   << false;
    // A server without the sign-in a token needs, as one without TLS.
    QTest::newRow("no oauth2") << CleanEnd::OAuth2NotOffered << 0
                               << "The server does not offer OAuth2 sign-in !!" << e << 4
                               << "The server does not offer OAuth2 sign-in !!" << false;
    QTest::newRow("no headers for the filter")
        << CleanEnd::HeadersNotOffered << 0 << "The server cannot show message headers !!" << e << 4
        << "The server cannot show message headers !!" << false;
    const QString inUse = QStringLiteral("The mailbox is in use by another program !!\n-ERR [IN-USE]");
    // A mailbox in use, a login delay and a temporary server failure share 75, so that a caller
    // can tell what is worth another try from the lasting failures, such as the permanent one
    // below with 5.
    QTest::newRow("mailbox in use") << CleanEnd::MailboxInUse << 0 << inUse << e << 75 << inUse << false;
    QTest::newRow("login delay") << CleanEnd::LoginDelay << 0 << "x" << e << 75 << "x" << false;
    QTest::newRow("temporary failure")
        << CleanEnd::ServerFailureTemporary << 0 << "x" << e << 75 << "x" << false;
    QTest::newRow("permanent failure")
        << CleanEnd::ServerFailurePermanent << 0 << "x" << e << 5 << "x" << false;
    QTest::newRow("refused connection") << CleanEnd::SocketFailure << 0 << "Connection refused !!" << e << 4
                                        << "Connection refused !!" << false;
    QTest::newRow("server closed") << CleanEnd::ServerClosed << 0 << "Connection closed by server !!" << e
                                   << 4 << "Connection closed by server !!" << false;
    QTest::newRow("untrusted") << CleanEnd::CertificateUntrusted << 0
                               << "The server's certificate is not trusted !!" << e << 4
                               << "The server's certificate is not trusted !!" << false;
    QTest::newRow("tls failed") << CleanEnd::SecureConnectionFailed << 0 << "Secure connection failed !!" << e
                                << 4 << "Secure connection failed !!" << false;
    QTest::newRow("no stls") << CleanEnd::SecureConnectionNotOffered << 0 << "x" << e << 4 << "x" << false;
    QTest::newRow("unexpected") << CleanEnd::UnexpectedReply << 0 << "Unexpected reply from server !!" << e
                                << 5 << "Unexpected reply from server !!" << false;
    QTest::newRow("quit refused") << CleanEnd::DeletionNotConfirmed << 0
                                  << "Deletion not confirmed by server !!" << e << 5
                                  << "Deletion not confirmed by server !!" << false;
    // The engine has no box text for this end, so the sentence is the command's own. The next row
    // has the same status 6, and only its text tells a user's No from a missing terminal.
    QTest::newRow("declined at the prompt")
        << CleanEnd::Declined << 0 << "" << e << 6
        << "Declined: the connection was closed without QUIT; nothing was deleted." << false;
    QTest::newRow("no terminal")
        << CleanEnd::NoGoAhead << 0 << "" << e << 6
        << "Not confirmed: there is no terminal to ask on and --yes was not given. The "
           "connection was closed without QUIT; nothing was deleted."
        << false;
    // This text is put together from the count and bytes that endings() sets for every row;
    // changing them there changes what is expected here.
    QTest::newRow("counted") << CleanEnd::Counted << 0 << "" << e << 0
                             << "3 message(s) detected, total 3000000000 byte(s)" << true;
    // quitSent stays unset in this table, which is why the text can promise that nothing was
    // deleted; interruptedAtQuit covers the other case.
    QTest::newRow("interrupted")
        << CleanEnd::Abandoned << 0 << "" << Ending::Interrupted << 130
        << "Interrupted: the connection was closed without QUIT; nothing was deleted." << false;
    // A signal that cut the question short: the No was not the user's.
    QTest::newRow("interrupted while asking")
        << CleanEnd::Declined << 0 << "" << Ending::Interrupted << 130
        << "Interrupted: the connection was closed without QUIT; nothing was deleted." << false;
}

void TestReport::endings() {
    QFETCH(CleanEnd, end);
    QFETCH(int, refused);
    QFETCH(QString, boxText);
    QFETCH(Ending, ending);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, success);
    Report report;
    report.outcome.end = end;
    report.outcome.count = 3;
    // More than a signed 32-bit integer holds (2147483647), so a total squeezed into an int would
    // show up in the "counted" row.
    report.outcome.bytes = 3000000000;
    report.outcome.refused = refused;
    report.outcome.boxText = boxText;
    report.ending = ending;
    QCOMPARE(int(exitStatusFor(report)), status);
    QCOMPARE(endingText(report), text);
    QCOMPARE(endingIsSuccess(report), success);
}

void TestReport::interruptedAtQuit() {
    Report report;
    report.outcome.end = CleanEnd::Abandoned;
    report.outcome.count = 3;
    // A POP3 server removes the marked messages once it gets QUIT. With QUIT sent and no answer
    // seen, the client cannot know whether that happened, so the text must promise neither
    // outcome.
    report.outcome.quitSent = true;
    QCOMPARE(int(exitStatusFor(report)), 130);
    QCOMPARE(
        endingText(report),
        QStringLiteral(
            "Interrupted while waiting for the server to remove the messages: the deletion is in doubt."));
    QVERIFY(!endingIsSuccess(report));
}

// The object is read back with Qt's parser and checked key by key, so the order of the keys is
// free while names, types and values are fixed for whoever reads them.
void TestReport::json() {
    Report report;
    report.outcome.end = CleanEnd::Deleted;
    report.outcome.count = 3;
    report.outcome.bytes = 3000000000; // beyond 32 bits, exact in JSON
    report.outcome.marked = 2;
    report.outcome.refused = 1;
    report.outcome.quitConfirmed = true;
    report.outcome.rounds = 2;
    report.outcome.removed = 4;
    report.outcome.kept = 1;
    // The quotes and the tab must be escaped by the writer: a raw tab inside a string is not valid
    // JSON, and the parse below would fail. The comparison of serverReply then shows that both
    // come back unchanged.
    report.outcome.serverReply = QStringLiteral("+OK \"bye\"\tnow");
    report.outcome.boxText = QStringLiteral("1 of 3 message(s) could not be deleted !!");
    report.account = QStringLiteral("bob@example.com@pop.example.com:995");
    report.host = QStringLiteral("pop.example.com");
    report.port = 995;
    report.security = QStringLiteral("tls");
    report.secured = true;
    report.seconds = 1.25;
    const QByteArray text = reportJson(report);
    QVERIFY(text.endsWith("}\n"));
    QCOMPARE(text.count('\n'), 1); // one line, so that a log keeps one object a line
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value("account").toString(), report.account);
    QCOMPARE(o.value("host").toString(), QStringLiteral("pop.example.com"));
    QCOMPARE(o.value("port").toInt(), 995);
    QCOMPARE(o.value("security").toString(), QStringLiteral("tls"));
    QCOMPARE(o.value("secured").toBool(), true);
    QCOMPARE(o.value("end").toString(), QStringLiteral("deleted"));
    // One refused message makes this 1 even though QUIT was confirmed, and although "end" still
    // says deleted. A reader of the JSON has to look at both.
    QCOMPARE(o.value("exitStatus").toInt(), 1);
    QCOMPARE(o.value("message").toString(), report.outcome.boxText);
    QCOMPARE(o.value("count").toInt(), 3);
    // toInteger() is needed here, since toInt() falls back to 0 for a number that does not fit an
    // int.
    QCOMPARE(o.value("bytes").toInteger(), Q_INT64_C(3000000000));
    QCOMPARE(o.value("marked").toInt(), 2);
    QCOMPARE(o.value("refused").toInt(), 1);
    QCOMPARE(o.value("quitConfirmed").toBool(), true);
    QCOMPARE(o.value("serverReply").toString(), report.outcome.serverReply);
    QCOMPARE(o.value("seconds").toDouble(), 1.25);
    QCOMPARE(o.value("rounds").toInt(), 2);
    QCOMPARE(o.value("removed").toInt(), 4);
    QCOMPARE(o.value("kept").toInt(), 1);
    // Exactly the 18 keys checked above. The optional ones, mechanism, emptiedFolder, selected and
    // selectedBytes, must stay out when the report has nothing for them, and a new key that is
    // always written has to raise this number.
    QCOMPARE(o.keys().size(), 18);
}

// With a mechanism set the key appears; the key count in json() shows that it is left out
// otherwise.
void TestReport::jsonNamesTheMechanism() {
    Report report;
    report.outcome.end = CleanEnd::TokenRefused;
    report.outcome.saslMechanism = QStringLiteral("OAUTHBEARER");
    const QJsonObject o = QJsonDocument::fromJson(reportJson(report)).object();
    QCOMPARE(o.value("mechanism").toString(), QStringLiteral("OAUTHBEARER"));
    QCOMPARE(o.value("end").toString(), QStringLiteral("token-refused"));
    QCOMPARE(o.value("exitStatus").toInt(), 3);
}

// At Gmail the messages went through the Trash: the object names it; elsewhere there is no such key.
void TestReport::jsonNamesTheTrashEmptied() {
    Report report;
    report.outcome.end = CleanEnd::Deleted;
    report.outcome.quitConfirmed = true;
    report.outcome.removed = 2;
    report.outcome.emptiedFolder = QStringLiteral("[Gmail]/Bin");
    QCOMPARE(QJsonDocument::fromJson(reportJson(report)).object().value("emptiedFolder").toString(),
             QStringLiteral("[Gmail]/Bin"));
    // The same report with the folder cleared: the key must vanish altogether and not stay behind
    // with an empty string, so that its presence alone tells a reader that a folder was emptied.
    report.outcome.emptiedFolder.clear();
    QVERIFY(!QJsonDocument::fromJson(reportJson(report)).object().contains("emptiedFolder"));
}

// The first rows all carry CleanEnd::Declined, yet their statuses are 0, 6 or 130 and their words
// differ. The choice has to be looked at before the engine's end, and the interruption before the
// choice.
void TestReport::selectionEndings_data() {
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<CleanEnd>("end"); // what the engine made of the choice
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    const Ending e = Ending::Engine;
    // The engine calls every session given nothing to delete declined: only the command knows why.
    QTest::newRow("listed") << Choice::Listed << CleanEnd::Declined << e << 0 << ""
                            << "listed";
    // The 2 comes from the selection, not from the 5 messages that selectionEndings() puts into
    // the mailbox; a text built from outcome.count would fail here.
    QTest::newRow("counted") << Choice::Counted << CleanEnd::Declined << e << 0
                             << "2 message(s) selected, total 3000000000 byte(s)"
                             << "counted";
    // A filter that matches nothing is no error, so the status is 0, while a No at the prompt,
    // which closes the session in the same way, gives 6.
    QTest::newRow("nothing selected")
        << Choice::NothingSelected << CleanEnd::Declined << e << 0
        << "No message selected: the connection was closed without QUIT; nothing was deleted."
        << "nothing-selected";
    QTest::newRow("declined") << Choice::Declined << CleanEnd::Declined << e << 6
                              << "Declined: the connection was closed without QUIT; nothing was deleted."
                              << "declined";
    QTest::newRow("no terminal")
        << Choice::NoGoAhead << CleanEnd::Declined << e << 6
        << "Not confirmed: there is no terminal to ask on and --yes was not given. The "
           "connection was closed without QUIT; nothing was deleted."
        << "not-confirmed-no-terminal";
    // The choice reads Declined only because the signal ended the question, so the interruption
    // decides the status, the text and the word alike.
    QTest::newRow("interrupted while asking")
        << Choice::Declined << CleanEnd::Declined << Ending::Interrupted << 130
        << "Interrupted: the connection was closed without QUIT; nothing was deleted."
        << "interrupted";
    // Once chosen, the engine's ending is the clean's, failures included.
    QTest::newRow("chosen, deleted") << Choice::Chosen << CleanEnd::Deleted << e << 0
                                     << "2 message(s) have been deleted."
                                     << "deleted";
    // Once messages are chosen, a failure keeps the engine's own status, text and word; the
    // selection only adds its two keys to the JSON.
    QTest::newRow("chosen, not confirmed")
        << Choice::Chosen << CleanEnd::DeletionNotConfirmed << e << 5 << "Deletion not confirmed by server !!"
        << "deletion-not-confirmed";
}

void TestReport::selectionEndings() {
    QFETCH(Choice, choice);
    QFETCH(CleanEnd, end);
    QFETCH(Ending, ending);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, word);
    Report report;
    report.outcome.end = end;
    report.outcome.count = 5;
    report.ending = ending;
    // Only the ends that bring a box text get one. For the others it stays empty, so that the
    // sentence expected, or for "listed" no text at all, must come from the choice.
    if (end == CleanEnd::Deleted)
        report.outcome.boxText = QStringLiteral("2 message(s) have been deleted.");
    if (end == CleanEnd::DeletionNotConfirmed)
        report.outcome.boxText = QStringLiteral("Deletion not confirmed by server !!");
    // The values are the number selected, their bytes and the choice, in that order. The 2 differs
    // from the count of 5 on purpose, so that a mix-up of the two shows.
    report.selection = Selection{2, 3000000000, choice};
    QCOMPARE(int(exitStatusFor(report)), status);
    QCOMPARE(endingText(report), text);
    const QJsonObject o = QJsonDocument::fromJson(reportJson(report)).object();
    QCOMPARE(o.value("end").toString(), word);
    // Both keys are expected in each row, even where nothing was deleted or the run was
    // interrupted.
    QCOMPARE(o.value("selected").toInteger(), 2);
    QCOMPARE(o.value("selectedBytes").toInteger(), Q_INT64_C(3000000000));
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
