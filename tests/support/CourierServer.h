#pragma once
// Courier's POP3 server (Debian's courier-pop) for end-to-end tests, private to one test
// program: one user's Maildir under its own folder in /tmp, on 127.0.0.1 at a free port.
//
//     CourierServer server;
//     QVERIFY2(server.start("bob", "secret"), qPrintable(server.errorString()));
//     QVERIFY(server.maildir().addMessages(100));
//     ... talk POP3 to 127.0.0.1 at server.port() ...
//
// Courier logs in through courierpop3login and its authentication daemon, which listen on a
// system socket that only a system service may open. So this plays the part of the login
// (greeting, USER, PASS) itself, and then hands the connection to Courier's own POP3 daemon,
// courierpop3d, as courierpop3login does once the user is known: every command after PASS, and
// every reply to it, is Courier's. Courier answers QUIT before it has removed the messages.

#include "support/Maildir.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <memory>
#include <vector>

class QProcess;
class QTcpSocket;

namespace plsr::test {

class CourierServer : public QObject {
    Q_OBJECT
public:
    // Courier's daemon, unpacked from Debian's courier-pop by scripts/run-tests (the package
    // cannot be installed beside dovecot-pop3d); PLSR_COURIER_POP3D names another.
    static QString daemon();

    CourierServer();
    ~CourierServer() override;

    // Whether that daemon is there.
    static bool available();
    bool start(const QString& user, const QString& password);
    quint16 port() const { return listener_.serverPort(); }
    Maildir& maildir() { return *maildir_; }
    // Courier daemons still running (sessions whose QUIT is still being carried out).
    int runningSessions() const;
    QString errorString() const { return error_; }

private:
    struct Link;
    void accept();
    void preLogin(Link& link);

    QTcpServer listener_;
    QString folder_;
    QString user_;
    QString password_;
    std::unique_ptr<Maildir> maildir_;
    std::vector<std::unique_ptr<Link>> links_;
    QString error_;
};

} // namespace plsr::test
