#pragma once
// Cyrus IMAP (Debian's cyrus-imapd) for end-to-end tests, private to one test program: its master
// process with a configuration, a partition and sockets of its own under a folder in /tmp, its
// imapd on 127.0.0.1 in plain text with STARTTLS, and with TLS from the first byte.
//
//     CyrusServer server;
//     server.useCertificate(cert, key);
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     QVERIFY(server.addUser("bob", "secret"));
//     QVERIFY(server.addMessages("bob", {...}));
//     ... talk IMAP to 127.0.0.1 at server.port() ...
//
// Cyrus checks passwords through a saslauthd; this answers its socket itself, from the users
// added, so that nothing of the system's authentication is used or changed. Mailboxes are made
// over IMAP by an administrator of the server's own, and filled with APPEND, as Cyrus keeps
// its messages in files and indexes of its own. Cyrus's services refuse to run as root: as root
// the server runs as "nobody", which then owns the folder.

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class QProcess;

namespace plsr::test {

class CyrusServer : public QObject {
    Q_OBJECT
public:
    // Unpacked from Debian's cyrus-common and cyrus-imapd by scripts/run-tests (the packages
    // cannot be installed beside dovecot-imapd).
    static QString masterPath();
    static QString imapdPath();
    static bool available();

    CyrusServer();
    ~CyrusServer() override;

    void useCertificate(const QString& certFile, const QString& keyFile);
    bool start();
    void stop();
    quint16 port() const { return port_; }
    quint16 imapsPort() const { return imapsPort_; }

    bool addUser(const QString& name, const QString& password);
    // Each text (LF line ends) as one message of the user's INBOX.
    bool addMessages(const QString& user, const QByteArrayList& texts);
    // What a client of the user's sees in INBOX now (STATUS); -1 when it cannot tell.
    int messageCount(const QString& user);
    // The Subject fields of the user's INBOX, sorted.
    QStringList subjects(const QString& user);
    QString errorString() const { return error_; }

private:
    // One command over a connection of its own after LOGIN as `user`; the whole answer, or empty
    // (with error_) when it was not "OK".
    QByteArray session(const QString& user, const QString& password, const QByteArrayList& commands);
    void answerPasswordChecks();

    QString folder_;
    QString certFile_;
    QString keyFile_;
    quint16 port_ = 0;
    quint16 imapsPort_ = 0;
    QProcess* master_ = nullptr;
    int checkSocket_ = -1;
    std::thread checker_;
    std::mutex usersLock_;
    std::map<QByteArray, QByteArray> users_; // name, password
    QByteArray adminPassword_;
    QString error_;
};

} // namespace plsr::test
