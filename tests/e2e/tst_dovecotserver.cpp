// The Dovecot fixture, checked with nothing but a plain socket: that the server it starts takes
// the fixture's users and messages, and answers the way the cleaning engine's own end-to-end
// tests expect of it. The scripts below are a transcript of what Dovecot says.

#include "support/DovecotServer.h"
#include "support/ProcessTable.h"

#include <QDir>
#include <QTcpSocket>
#include <QTest>

using namespace plsr::test;

namespace {

// Bounds a single wait in Pop3Session, not a whole reply: readLine() starts a new wait after any
// bytes that don't complete a line.
constexpr int kWaitMs = 10000;

// The client side of a POP3 session, a command and a reply line at a time.
class Pop3Session {
public:
    // connectToHost() only starts connecting; the waits in readLine() complete it. The greeting
    // must be read before the first command(), or it would be taken for that command's reply.
    explicit Pop3Session(const DovecotServer& server) {
        socket_.connectToHost(QHostAddress(server.host()), server.port());
    }
    // Looks for a buffered line before waiting, since waitForReadyRead() reports new data only and
    // would sit out its time on a line that has already arrived. On a timeout or a close it
    // returns whatever is buffered, perhaps part of a line or nothing, so the caller's comparison
    // fails instead of the test hanging.
    QByteArray readLine() {
        while (!socket_.canReadLine() && socket_.waitForReadyRead(kWaitMs)) {
        }
        return socket_.readLine();
    }
    // Returns just the first line of the reply. After a multi-line reply such as RETR's, body()
    // has to take the rest, or the next command would read a leftover line as its answer.
    QByteArray command(const QByteArray& line) {
        socket_.write(line + "\r\n");
        return readLine();
    }
    // The lines of a multi-line reply up to its "." line, which is left out.
    QByteArrayList body() {
        QByteArrayList lines;
        // An empty result means a timeout or a close and ends the loop; a blank line within a
        // message arrives as "\r\n", so it doesn't. Lines keep their CR LF, which lets the caller
        // add up sizes.
        for (QByteArray line = readLine(); !line.isEmpty() && line != ".\r\n"; line = readLine())
            lines << line;
        return lines;
    }
    bool closedByServer() {
        // The state is checked first because waitForDisconnected() returns false on a socket that
        // is already unconnected, as it may be once the last reply has been read.
        return socket_.state() == QAbstractSocket::UnconnectedState || socket_.waitForDisconnected(kWaitMs);
    }

private:
    QTcpSocket socket_;
};

// Scripts in the form "C: command", "S: exact reply without its CR LF", and "X" where the server
// closes the connection.
QByteArrayList login(const QByteArray& user) {
    return {"C: USER " + user, "S: +OK", "C: PASS secret", "S: +OK Logged in."};
}

// The total is the count times the fixture's one message size, so statReply(3) ends in three times
// messageSize().
QByteArray statReply(int messages) {
    return "S: +OK " + QByteArray::number(messages) + " " +
           QByteArray::number(messages * DovecotServer::messageSize());
}

} // namespace

class TestDovecotServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogue_data();
    void dialogue();
    void retrievedMessageHasListedSize();
    void largeMailboxIsCounted();
    void stopLeavesNothingBehind();

private:
    // Shared by the test functions, which stay apart by using a user name, and so a mailbox, of
    // their own.
    DovecotServer server_;
};

void TestDovecotServer::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestDovecotServer::dialogue_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<int>("messagesAfter");

    // Every mailbox starts with three messages.
    QTest::newRow("HELO is refused, the login goes on")
        << QByteArray("helo")
        << QByteArrayList{"C: HELO helo", "S: -ERR Unknown command."} + login("helo") +
               QByteArrayList{"C: STAT", statReply(3), "C: QUIT", "S: +OK Logging out.", "X"}
        << 3;
    // Without a login DELE is an unknown command and nothing can be marked. The farewell before
    // login also lacks the full stop that the one after login has, and the script compares exact
    // text.
    QTest::newRow("wrong password") << QByteArray("wrongpw")
                                    << QByteArrayList{"C: USER wrongpw",
                                                      "S: +OK",
                                                      "C: PASS wrong",
                                                      "S: -ERR [AUTH] Authentication failed.",
                                                      "C: DELE 1",
                                                      "S: -ERR Unknown command.",
                                                      "C: QUIT",
                                                      "S: +OK Logging out",
                                                      "X"}
                                    << 3;
    // DELE just marks; the removal comes with QUIT, whose reply then says "messages deleted". A
    // session with no marks left gets the plain "Logging out." instead.
    QTest::newRow("DELE and QUIT empty the mailbox")
        << QByteArray("emptied")
        << login("emptied") + QByteArrayList{"C: STAT",   statReply(3),
                                             "C: DELE 1", "S: +OK Marked to be deleted.",
                                             "C: DELE 2", "S: +OK Marked to be deleted.",
                                             "C: DELE 3", "S: +OK Marked to be deleted.",
                                             "C: QUIT",   "S: +OK Logging out, messages deleted.",
                                             "X"}
        << 0;
    // A second DELE 1 fails because the message is already marked, and DELE 4 because there are
    // three. After RSET, STAT counts all three again and QUIT removes none. An unknown command
    // after login is answered with its name, unlike before login.
    QTest::newRow("RSET takes the marks back")
        << QByteArray("reset")
        << login("reset") + QByteArrayList{"C: DELE 1",
                                           "S: +OK Marked to be deleted.",
                                           "C: DELE 1",
                                           "S: -ERR Message is deleted.",
                                           "C: DELE 4",
                                           "S: -ERR There's no message 4.",
                                           "C: RSET",
                                           "S: +OK",
                                           "C: STAT",
                                           statReply(3),
                                           "C: HELO reset",
                                           "S: -ERR Unknown command: HELO",
                                           "C: QUIT",
                                           "S: +OK Logging out.",
                                           "X"}
        << 3;
    // Three bad commands are refused one by one; the fourth gets the final error and the close,
    // with no QUIT sent.
    QTest::newRow("bad commands in a row end the session")
        << QByteArray("badcmds")
        << QByteArrayList{"C: HELO badcmds",
                          "S: -ERR Unknown command.",
                          "C: RSET",
                          "S: -ERR Unknown command.",
                          "C: STAT",
                          "S: -ERR Unknown command.",
                          "C: RSET",
                          "S: -ERR Too many invalid bad commands.",
                          "X"}
        << 3;
}

void TestDovecotServer::dialogue() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArrayList, script);
    QFETCH(int, messagesAfter);
    const QString name = QString::fromLatin1(user);
    QVERIFY2(server_.addUser(name, QStringLiteral("secret")), qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(name, 3), qPrintable(server_.errorString()));

    Pop3Session pop(server_);
    QVERIFY(pop.readLine().startsWith("+OK "));
    QByteArray reply;
    // A "C: " step stores the reply line and an "S: " step compares it without reading more. Each
    // "S: " therefore has to follow its own command, and a second one in a row would be checked
    // against the same line.
    for (const QByteArray& step : script) {
        if (step.startsWith("C: ")) {
            reply = pop.command(step.mid(3));
        } else if (step.startsWith("S: ")) {
            QCOMPARE(reply, step.mid(3) + "\r\n");
        } else {
            // Anything that isn't "C: " or "S: " has to be exactly "X", so a mistyped step fails
            // instead of passing unnoticed.
            QCOMPARE(step, QByteArray("X"));
            QVERIFY(pop.closedByServer());
        }
    }
    // Counting waits for the sessions to end, so that it can't run while one is still updating the
    // mailbox.
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(name), messagesAfter);
}

void TestDovecotServer::retrievedMessageHasListedSize() {
    // The size in a message's file name is what LIST reports; it must be the size RETR sends.
    QVERIFY2(server_.addUser(QStringLiteral("sized"), QStringLiteral("secret")),
             qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(QStringLiteral("sized"), 1), qPrintable(server_.errorString()));
    Pop3Session pop(server_);
    QVERIFY(pop.readLine().startsWith("+OK "));
    QCOMPARE(pop.command("USER sized"), QByteArray("+OK\r\n"));
    QCOMPARE(pop.command("PASS secret"), QByteArray("+OK Logged in.\r\n"));
    const QByteArray size = QByteArray::number(DovecotServer::messageSize());
    QCOMPARE(pop.command("LIST 1"), "+OK 1 " + size + "\r\n");
    QCOMPARE(pop.command("RETR 1"), "+OK " + size + " octets\r\n");
    const QByteArrayList lines = pop.body();
    // The joined lines include their CR LF but not the closing "." line, so their length is
    // comparable to the octets LIST and RETR announced.
    QCOMPARE(lines.join().size(), DovecotServer::messageSize());
    QVERIFY(lines.contains("Subject: Test message 0000001\r\n"));
}

void TestDovecotServer::largeMailboxIsCounted() {
    QVERIFY2(server_.addUser(QStringLiteral("large"), QStringLiteral("secret")),
             qPrintable(server_.errorString()));
    QVERIFY2(server_.addMessages(QStringLiteral("large"), 2000), qPrintable(server_.errorString()));
    // Counted through the fixture first and by STAT below, so a difference between the two ways of
    // counting shows up.
    QCOMPARE(server_.messageCount(QStringLiteral("large")), 2000);
    Pop3Session pop(server_);
    QVERIFY(pop.readLine().startsWith("+OK "));
    QCOMPARE(pop.command("USER large"), QByteArray("+OK\r\n"));
    QCOMPARE(pop.command("PASS secret"), QByteArray("+OK Logged in.\r\n"));
    // mid(3) cuts the "S: " script prefix, leaving the bare reply.
    QCOMPARE(pop.command("STAT"), statReply(2000).mid(3) + "\r\n");
    QCOMPARE(pop.command("QUIT"), QByteArray("+OK Logging out.\r\n"));
}

void TestDovecotServer::stopLeavesNothingBehind() {
    // A second server beside the first, as two test programs run at once under ctest -j.
    DovecotServer other;
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    QVERIFY(other.port() != server_.port());
    QVERIFY2(other.addUser(QStringLiteral("bob"), QStringLiteral("secret")), qPrintable(other.errorString()));
    // Stays in scope, and so connected, across stop() below.
    Pop3Session open(other);
    QVERIFY(open.readLine().startsWith("+OK "));
    // The process ids and the folder are noted while the server runs, because the checks after
    // stop() need the old values; port(), for one, is 0 by then.
    const qint64 master = other.masterPid();
    const QList<qint64> children = childProcesses(master);
    QVERIFY(master > 0);
    QCOMPARE(childProcesses(master, {QStringLiteral("pop3-login")}).size(), 1);
    const QString folder = other.folder();

    // With a session still open.
    other.stop();
    QVERIFY(!other.isRunning());
    QVERIFY(!processRuns(master));
    // Checked one by one, since a child process can outlive its parent.
    for (qint64 child : children)
        QVERIFY2(!processRuns(child), qPrintable(QString::number(child)));
    QVERIFY(!QDir(folder).exists());
    QCOMPARE(other.port(), quint16(0));

    // The first server is untouched.
    Pop3Session pop(server_);
    QVERIFY(pop.readLine().startsWith("+OK "));
}

QTEST_GUILESS_MAIN(TestDovecotServer)
#include "tst_dovecotserver.moc"
