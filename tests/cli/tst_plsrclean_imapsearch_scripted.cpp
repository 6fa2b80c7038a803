// plsr-clean's filters over IMAP against a small server of ours, plain and TLS, for what Dovecot
// will not do: a search that finds messages the filter does not choose (and one not in the
// folder), a server that refuses UTF-8 ("[BADCHARSET]") before or after the literal it asked for,
// and one that cannot read the criteria at all. Nothing the filter keeps is ever deleted, and a
// refused search has the whole list read instead.

#include "cli/PlsrCleanRun.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace plsr::test;

namespace {

// An unreadable file gives an empty array, from which Qt makes a null certificate or key. The TLS
// handshake then fails, and the row with it.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A folder of messages known by UID and subject, a session at a time. UID SEARCH ALL finds them
// all; any other search is answered from the script.
class SearchServer : public QTcpServer {
public:
    // Sent both in the greeting and in reply to CAPABILITY, so the client gets the same list
    // whichever it reads. Adding LITERAL+ allows it to send literals without waiting.
    QByteArray capabilities = "IMAP4rev1 UIDPLUS";
    // Must bring its own line ends, because answer() puts the tagged line straight after it. When
    // empty, the client gets the tagged line alone.
    QByteArray searchAnswer;          // the untagged lines for any search but ALL
    // May hold a response code after the word, as in "NO [BADCHARSET (US-ASCII)]", since it is
    // copied whole behind the tag.
    QByteArray searchStatus = "OK";   // and its status
    bool refuseBeforeLiteral = false; // a search's literal refused at once, with searchStatus
    QByteArrayList commands;          // every command as received, literals included
    // Ordered by UID, so SEARCH ALL and left() list the messages in rising UID order, and the
    // expected lists of the rows follow it.
    std::map<quint32, QByteArray> subjects;
    QString certFile;
    QString keyFile;

    QByteArrayList left() const {
        QByteArrayList out;
        for (const auto& [uid, subject] : subjects)
            out << subject;
        return out;
    }

protected:
    // Starts a session. The plain and TLS cases share one socket type and one read(), and differ
    // only in when the greeting goes out.
    void incomingConnection(qintptr descriptor) override {
        socket_ = new QSslSocket(this);
        if (!socket_->setSocketDescriptor(descriptor))
            return;
        // The parser's state is cleared so that half a command from an earlier session is not put
        // in front of this one's first command. The messages stay, as a mailbox does between
        // sessions.
        unread_.clear();
        command_.clear();
        literalLeft_ = 0;
        connect(socket_, &QSslSocket::readyRead, this, [this] { read(); });
        if (certFile.isEmpty())
            return greet();
        // With TLS the greeting has to wait for the handshake, so it hangs on encrypted(),
        // connected before the encryption is started.
        connect(socket_, &QSslSocket::encrypted, this, [this] { greet(); });
        socket_->setLocalCertificate(QSslCertificate(fileBytes(certFile)));
        // The key type is stated because QSslKey does not detect it: a key of another algorithm
        // would come out null.
        socket_->setPrivateKey(QSslKey(fileBytes(keyFile), QSsl::Ec));
        socket_->startServerEncryption();
    }

private:
    void greet() { socket_->write("* OK [CAPABILITY " + capabilities + " AUTH=PLAIN] ready\r\n"); }

    // Turns the byte stream into whole commands, however the bytes are cut up on arrival. unread_
    // holds what is not yet parsed, and command_ gathers lines and literals until a line ends
    // without announcing a literal. The loop goes on because one read can bring several commands.
    void read() {
        unread_ += socket_->readAll();
        while (!unread_.isEmpty()) {
            // A literal is taken by count and not by line, so a line end inside it does not end
            // the command. If only part has arrived, literalLeft_ keeps the rest for the next
            // read. The text after the literal is then read as an ordinary line, often empty.
            if (literalLeft_ > 0) {
                const qsizetype n = std::min(literalLeft_, unread_.size());
                command_ += unread_.left(n);
                unread_.remove(0, n);
                literalLeft_ -= n;
                continue;
            }
            const qsizetype lf = unread_.indexOf("\r\n");
            // An unfinished line stays in unread_ until more bytes come.
            if (lf < 0)
                return;
            const QByteArray line = unread_.left(lf);
            unread_.remove(0, lf + 2);
            command_ += line;
            if (line.endsWith('}') && line.contains('{')) {
                // For "{8}" this leaves "8", and for "{8+}" it leaves "8+". The plus marks a
                // literal that the client sends without waiting, and is cut off before the number
                // is read. "prüfung" is such an 8, as ü takes two bytes in UTF-8.
                const QByteArray size = line.mid(line.lastIndexOf('{') + 1).chopped(1);
                const bool synchronizing = !size.endsWith('+');
                literalLeft_ = (synchronizing ? size : size.chopped(1)).toLongLong();
                command_ += "\r\n";
                if (!synchronizing)
                    continue;
                // A tagged refusal in place of "+" means that the client will not send the
                // literal. The command is therefore recorded and dropped here, and literalLeft_
                // set back to 0. Otherwise the first bytes of the next command would be swallowed
                // as the literal's.
                if (refuseBeforeLiteral) {
                    const QByteArray tag = command_.left(command_.indexOf(' '));
                    commands << command_;
                    command_.clear();
                    literalLeft_ = 0;
                    socket_->write(tag + ' ' + searchStatus + " refused\r\n");
                    continue;
                }
                socket_->write("+ go on\r\n");
                continue;
            }
            commands << command_;
            answer(command_);
            command_.clear();
        }
    }

    // Expands a UID set: "2:4,9" gives 2, 3, 4, 9, and a lone "9" is its own first and last. A
    // part that is not a number, such as "*", reads as 0 and adds nothing.
    static std::vector<quint32> uidsOf(const QByteArray& set) {
        std::vector<quint32> uids;
        for (const QByteArray& part : set.split(',')) {
            const QByteArrayList ends = part.split(':');
            for (quint32 u = ends.front().toUInt(); u != 0 && u <= ends.back().toUInt(); ++u)
                uids.push_back(u);
        }
        return uids;
    }

    // Answers one complete command. Names are matched in capitals only, and value() gives an empty
    // word where one is missing, so a command that is cut short falls through to BAD at the end.
    void answer(const QByteArray& command) {
        const QByteArrayList words = command.split(' ');
        const QByteArray tag = words.value(0);
        // The UID commands are named by two words, which puts their set or criteria at words[3].
        const QByteArray name = words.value(1) == "UID" ? "UID " + words.value(2) : words.value(1);
        const auto ok = [&](const QByteArray& untagged) { socket_->write(untagged + tag + " OK done\r\n"); };
        if (name == "CAPABILITY")
            return ok("* CAPABILITY " + capabilities + "\r\n");
        if (name == "LOGIN")
            return ok({});
        if (name == "SELECT")
            return ok("* " + QByteArray::number(subjects.size()) + " EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n");
        if (name == "UID SEARCH" && words.value(3) == "ALL") {
            QByteArray found = "* SEARCH";
            for (const auto& [uid, subject] : subjects)
                found += ' ' + QByteArray::number(uid);
            return ok(found + "\r\n");
        }
        // The criteria are not looked at: the script answers, so a row can have the server find
        // messages that do not match, or refuse.
        if (name == "UID SEARCH") {
            socket_->write(searchAnswer + tag + ' ' + searchStatus + " searched\r\n");
            return;
        }
        if (name == "UID FETCH") {
            QByteArray rows;
            // UIDs that are not in the folder are passed over without an error, as IMAP asks of a
            // UID FETCH.
            for (const quint32 uid : uidsOf(words.value(3)))
                if (const auto it = subjects.find(uid); it != subjects.end()) {
                    const QByteArray header =
                        "Subject: " + it->second + "\r\nDate: Mon, 1 Jan 2001 10:00:00 +0000\r\n\r\n";
                    // The number in braces must be the exact byte count of the header, blank line
                    // included, or the client would lose its place in the reply.
                    rows += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                            " RFC822.SIZE 300 BODY[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] {" +
                            QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
                }
            return ok(rows);
        }
        // Remembers the UIDs only and does not read which flag is set.
        if (name == "UID STORE") {
            for (const quint32 uid : uidsOf(words.value(3)))
                marked_.push_back(uid);
            return ok({});
        }
        // Deletes only what is both named here and marked before, so a client that skipped the
        // marking would leave the messages in place and fail the row.
        if (name == "UID EXPUNGE") {
            for (const quint32 uid : uidsOf(words.value(3)))
                if (std::find(marked_.cbegin(), marked_.cend(), uid) != marked_.cend())
                    subjects.erase(uid);
            return ok({});
        }
        // BYE goes before the tagged OK. disconnectFromHost() first sends what is still waiting to
        // be written, so the client gets both.
        if (name == "LOGOUT") {
            ok("* BYE bye\r\n");
            socket_->disconnectFromHost();
            return;
        }
        socket_->write(tag + " BAD unknown command\r\n");
    }

    QSslSocket* socket_ = nullptr;
    QByteArray unread_;
    QByteArray command_;
    qsizetype literalLeft_ = 0;
    std::vector<quint32> marked_;
};

} // namespace

// Each row runs the command against a SearchServer of its own, scripted from the row's columns.
// The server works on this process's event loop, while the command runs as a separate program.
// Afterwards the row checks the subjects left, the one UID set fetched and the form in which
// non-ASCII criteria were sent.
class TestPlsrCleanImapSearchScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheFilterChoosesWhatGoes_data();
    void onlyTheFilterChoosesWhatGoes();

private:
    QTemporaryDir home_;
    QString passwordFile_;
    TestCertificates certs_;
};

void TestPlsrCleanImapSearchScripted::initTestCase() {
    QVERIFY(home_.isValid());
    passwordFile_ = writeFile(home_, QStringLiteral("pw"), "secret\n");
    QVERIFY2(certs_.make(home_.path()), qPrintable(certs_.errorString()));
}

void TestPlsrCleanImapSearchScripted::onlyTheFilterChoosesWhatGoes_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<QByteArray>("searchAnswer");
    QTest::addColumn<QByteArray>("searchStatus");
    QTest::addColumn<bool>("refuseBeforeLiteral");
    QTest::addColumn<QByteArray>("fetched"); // the UIDs of the list's UID FETCH
    QTest::addColumn<QByteArrayList>("left");
    // In UID order from 1, so mid(0, 4) is everything but the encoded "Prüfung", UID 5.
    const QByteArrayList all{"Lunch", "Big sale", "Hello", "Summer SALE", "=?UTF-8?Q?Pr=C3=BCfung?="};
    // The response code by which a server refuses a search's charset, with those it does support
    // in brackets.
    const QByteArray badCharset = "NO [BADCHARSET (US-ASCII)]";
    for (const bool tls : {false, true}) {
        const QByteArray way = tls ? "TLS, " : "plain, ";
        // 3 and 5 have no "sale"; 99 is no message of the folder.
        QTest::newRow(way + "a search that finds too many")
            << tls << QStringList{"--subject", "sale"} << QByteArray("IMAP4rev1 UIDPLUS")
            << QByteArray("* SEARCH 2 3 4 5 99\r\n") << QByteArray("OK") << false << QByteArray("2:5")
            << QByteArrayList{"Lunch", "Hello", "=?UTF-8?Q?Pr=C3=BCfung?="};
        // The server takes the literal and then refuses the search. The client is expected to read
        // all five headers and find UID 5 by its own filter.
        QTest::newRow(way + "BADCHARSET after the literal")
            << tls << QStringList{"--subject", "prüfung"} << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray()
            << badCharset << false << QByteArray("1:5") << all.mid(0, 4);
        QTest::newRow(way + "BADCHARSET instead of the literal's \"+\"")
            << tls << QStringList{"--subject", "prüfung"} << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray()
            << badCharset << true << QByteArray("1:5") << all.mid(0, 4);
        // Here the client need not wait for a "+", so the refusal can only come after the literal
        // has been sent.
        QTest::newRow(way + "BADCHARSET under LITERAL+")
            << tls << QStringList{"--subject", "prüfung"} << QByteArray("IMAP4rev1 UIDPLUS LITERAL+")
            << QByteArray() << badCharset << false << QByteArray("1:5") << all.mid(0, 4);
        // Every message is of 2001: all go, found by the whole list.
        QTest::newRow(way + "criteria the server cannot read")
            << tls << QStringList{"--older-than", "30"} << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray()
            << QByteArray("BAD [CLIENTBUG]") << false << QByteArray("1:5") << QByteArrayList{};
    }
}

void TestPlsrCleanImapSearchScripted::onlyTheFilterChoosesWhatGoes() {
    QFETCH(bool, tls);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, fetched);
    // New for each row, since the run deletes messages and the recorded commands must be this
    // run's alone.
    SearchServer server;
    QFETCH(QByteArray, capabilities);
    server.capabilities = capabilities;
    QFETCH(QByteArray, searchAnswer);
    server.searchAnswer = searchAnswer;
    QFETCH(QByteArray, searchStatus);
    server.searchStatus = searchStatus;
    QFETCH(bool, refuseBeforeLiteral);
    server.refuseBeforeLiteral = refuseBeforeLiteral;
    server.subjects = {
        {1, "Lunch"}, {2, "Big sale"}, {3, "Hello"}, {4, "Summer SALE"}, {5, "=?UTF-8?Q?Pr=C3=BCfung?="}};
    if (tls) {
        server.certFile = certs_.cert(TestCertificates::Pop);
        server.keyFile = certs_.key(TestCertificates::Pop);
    }
    // Port 0 lets the system pick a free one, which serverPort() then tells for the account.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString account = QStringLiteral("%1://bob@127.0.0.1:%2")
                                .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                                .arg(server.serverPort());
    PlsrCleanRun run(QStringList{"--yes", "--no-rounds", "--password-file", passwordFile_, "--security",
                                 tls ? "tls" : "none", "--ca-file", certs_.caFile()} +
                         options + QStringList{account},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == 0,
             qPrintable(run.describe() + u'\n' + QString::fromUtf8(server.commands.join('\n'))));
    QTEST(server.left(), "left");
    // Keeps the UID set of each fetch. In the first row the search found 2, 3, 4, 5 and 99, and
    // the set asked for must be "2:5", without the UID that is no message of the folder.
    QByteArrayList fetches;
    for (const QByteArray& c : server.commands)
        if (c.contains(" UID FETCH "))
            fetches << c.split(' ').value(3);
    // Compares the whole list, so a second fetch fails the row just as a wrong set does.
    QCOMPARE(fetches, QByteArrayList{fetched});
    // The UTF-8 went only as a literal, under CHARSET, and the server's "+" came first.
    for (const QByteArray& c : server.commands)
        if (c.contains("CHARSET"))
            QVERIFY2(c.contains("CHARSET UTF-8 SUBJECT {8") &&
                         (refuseBeforeLiteral || c.endsWith("}\r\nprüfung")),
                     c.constData());
}

QTEST_GUILESS_MAIN(TestPlsrCleanImapSearchScripted)
#include "tst_plsrclean_imapsearch_scripted.moc"
