#pragma once
// A real Dovecot POP3 server for end-to-end tests, private to one test program: its own folder
// under /tmp with its own configuration (never /etc/dovecot), log, passwd-file users and
// Maildirs, listening on 127.0.0.1 at a free port.
//
//     DovecotServer server;
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     QVERIFY2(server.addUser("bob", "secret"), qPrintable(server.errorString()));
//     QVERIFY2(server.addMessages("bob", 3), qPrintable(server.errorString()));
//     ... talk POP3 to server.host() at server.port() ...
//     QVERIFY(server.waitForSessionsToEnd());
//     QCOMPARE(server.messageCount("bob"), 0);
//
// Users are added after start(), while the server runs. Dovecot removes messages only at QUIT;
// a test that counts what is left first waits for the session to end (waitForSessionsToEnd()).
// As root the mailboxes belong to the system user "plsrmail", created when missing; as anyone
// else every Dovecot process runs as that user.
//
// With enableTls(certs) before start() it also listens for POP3S at tlsPort() and offers STLS
// on port(); it shows the certificate for TestCertificates::kPopHost to a client that names that
// host in SNI, and the one for kOtherHost to any other (or, with enableTls(certs, Pop), the one
// for kPopHost, which also holds 127.0.0.1, to every client: for a program that connects to the
// address, since it cannot use a test's resolver). Without, it is plain text only, and CAPA lists
// no STLS.

#include "support/DovecotConfig.h"
#include "support/DovecotUsers.h"
#include "support/Maildir.h"
#include "support/TestCertificates.h"

#include <QString>
#include <map>
#include <memory>

class QProcess;

namespace plsr::test {

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer(); // stops the server
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts Dovecot and returns once it greets with "+OK". False when it does not, with the
    // reason and the end of its log in errorString(); nothing is left running then.
    bool start();
    void enableTls(const TestCertificates& certs,
                   TestCertificates::Server withoutSni = TestCertificates::Other);
    // Before start(): tokens sign in too, checked at that introspection endpoint (see
    // DovecotConfig.h); with xoauth2 false the server lists OAUTHBEARER alone.
    void enableOAuth2(const QString& introspectionUrl, bool xoauth2 = true) {
        oauth2_ = {introspectionUrl, xoauth2};
    }
    // Before start(): IMAP too, on the same users and Maildirs, at imapPort() (STARTTLS with
    // enableTls()) and, with enableTls(), IMAPS at imapTlsPort().
    void enableImap() { imapWanted_ = true; }
    // Before start(): where its folder goes (default /tmp), e.g. a tmpfs, so that the mail is
    // written and removed in memory. The path must stay short: Dovecot's sockets live below it.
    void setParentFolder(const QString& path) { parentFolder_ = path; }
    // Before start(): the address space each POP3 process may use, in MiB (0: Dovecot's 256 MB).
    // A mailbox of a million messages needs more for its index at STAT.
    void setPop3MemoryLimit(int mebibytes) { pop3MemoryMiB_ = mebibytes; }
    // Before start(): a mailbox with a POP3 session open refuses every other login to it with
    // "-ERR [IN-USE]", as a mailbox in use does, after Dovecot's own wait for the lock (some 10 s).
    void lockSessions() { lockSessions_ = true; }
    // Stops the master by the pid in its master.pid, waits until it and its processes have
    // exited and removes the folder with every mailbox (kept, and named on the log, when the
    // environment has PLSR_KEEP_DOVECOT). Does nothing when not started.
    void stop();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tls_.port; }
    quint16 imapPort() const { return imapPort_; }
    quint16 imapTlsPort() const { return imapTlsPort_; }
    // The reason of the last failure.
    QString errorString() const { return error_; }

    // A passwd-file user with an empty Maildir. The name is letters, digits, '.', '_', '-' and '@';
    // the password, in Latin-1 as the program sends it, holds no ':' and no line end. Adding a
    // user twice is a failure.
    bool addUser(const QString& name, const QString& password);
    // Adds count messages to the user's Maildir, each messageSize() octets as POP3 counts them.
    bool addMessages(const QString& user, int count);
    // The same, as one file under count names (Maildir::addLinkedMessages): for the largest
    // mailboxes.
    bool addLinkedMessages(const QString& user, int count);
    // The user's messages still on the server (new/ and cur/); -1 for an unknown user.
    int messageCount(const QString& user) const;
    // One message of the given text for `user`.
    bool addMessage(const QString& user, const QByteArray& text);
    static qint64 messageSize() { return Maildir::messageSize(); }
    // Waits until no POP3 or IMAP session is left on the server. A session's deletions are done by
    // then when it ended with QUIT, and can no longer come when it ended otherwise. False on timeout.
    bool waitForSessionsToEnd(int timeoutMs = 10000) const;

    // Where things are, for a test that wants to look: the folder, the log, a user's Maildir.
    QString folder() const { return layout_.folder; }
    QString maildirPath(const QString& user) const { return layout_.maildir(user); }
    // The last lines of Dovecot's log and of what the master printed.
    QString logTail(int lines = 20) const;
    // The pid in Dovecot's master.pid; 0 when there is none.
    qint64 masterPid() const;

private:
    bool fail(const QString& why);
    bool makeFolder();
    bool writePasswd(const QString& name, const QString& password);
    bool launch();
    bool awaitGreeting();
    void stopMaster();
    void removeFolder();

    QString dovecot_;
    DovecotUsers users_;
    DovecotLayout layout_;
    quint16 port_ = 0;
    bool tlsWanted_ = false;
    bool imapWanted_ = false;
    quint16 imapPort_ = 0;
    quint16 imapTlsPort_ = 0;
    QString parentFolder_ = QStringLiteral("/tmp");
    int pop3MemoryMiB_ = 0;
    bool lockSessions_ = false;
    DovecotTls tls_;
    DovecotOAuth2 oauth2_;
    std::unique_ptr<QProcess> master_;
    std::map<QString, Maildir> maildirs_;
    QString error_;
};

} // namespace plsr::test
