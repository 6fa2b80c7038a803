#pragma once
// Courier's IMAP server (Debian's courier-imap) for end-to-end tests, private to one test program:
// one user's Maildir under its own folder in /tmp, on 127.0.0.1 at a free port, in plain text
// with STARTTLS, or with TLS from the first byte.
//
//     CourierImapServer server;
//     server.useCertificate(cert, key);
//     QVERIFY2(server.start("bob", "secret"), qPrintable(server.errorString()));
//     QVERIFY(server.maildir().addMessages(100));
//     ... talk IMAP to 127.0.0.1 at server.port() ...
//
// Courier logs in through imaplogin and its authentication daemon, which listen on a system
// socket that only a system service may open. So this plays the part of the login (greeting,
// CAPABILITY, STARTTLS, LOGIN) itself, and then hands the connection to Courier's own IMAP
// daemon, imapd, as imaplogin does once the user is known: the daemon's "* PREAUTH" becomes the
// answer to LOGIN, and every command after it, and every reply to it, is Courier's. TLS is ours
// (Qt's), as it is couriertls's and not imapd's in Courier itself.

#include "support/Maildir.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QProcess;
class QSslSocket;
class QTcpServer;

namespace plsr::test {

class CourierImapServer : public QObject {
    Q_OBJECT
public:
    // Courier's daemon, unpacked from Debian's courier-imap by scripts/run-tests (the package
    // cannot be installed beside dovecot-imapd); PLSR_COURIER_IMAPD names another.
    static QString daemon();
    static bool available();

    CourierImapServer();
    ~CourierImapServer() override;

    // STARTTLS offered, or TLS from the first byte with implicitTls().
    void useCertificate(const QString& certFile, const QString& keyFile);
    void implicitTls() { implicitTls_ = true; }
    // Courier as configured without UIDPLUS: only a plain EXPUNGE deletes.
    void withoutUidplus() { uidplus_ = false; }
    bool start(const QString& user, const QString& password);
    quint16 port() const;
    Maildir& maildir() { return *maildir_; }
    // Courier daemons still running (sessions not yet logged out).
    int runningSessions() const;
    // Every daemon's standard error: what Courier logged.
    QByteArray log() const { return log_; }
    QString errorString() const { return error_; }

private:
    class Listener;
    struct Link;
    void accept(QSslSocket* socket);
    void greet(Link& link);
    void preLogin(Link& link);
    void handOver(Link& link, const QByteArray& tag);
    QByteArray capabilities(bool secured) const;

    std::unique_ptr<Listener> listener_;
    QString folder_;
    QString user_;
    QString password_;
    QString certFile_;
    QString keyFile_;
    bool implicitTls_ = false;
    bool uidplus_ = true;
    std::unique_ptr<Maildir> maildir_;
    std::vector<std::unique_ptr<Link>> links_;
    QByteArray log_;
    QString error_;
};

} // namespace plsr::test
