/*
 * Takes POP3 connections on a loopback port, plays the login itself and, after a matching PASS,
 * joins the socket to a courierpop3d process started for that connection. Whether a Link has a
 * daemon yet decides where its incoming bytes go: to preLogin() before, to the daemon's standard
 * input after. The work is done in Qt signal handlers, so the owning thread must process events
 * for a session to advance. Links stay in links_ until the destructor, which is what lets the
 * handlers keep plain pointers to them.
 */
#include "support/CourierServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QUuid>
#include <unistd.h>
#include <utility>

namespace plsr::test {

// The pointers do not own: socket and process are children of the server object. pending holds
// bytes not yet taken as a full line, and user the name from the last USER, which is checked only
// when PASS comes.
struct CourierServer::Link {
    QTcpSocket* socket = nullptr;
    QProcess* daemon = nullptr;
    QByteArray pending;
    QString user;
};

CourierServer::CourierServer() {
    connect(&listener_, &QTcpServer::newConnection, this, &CourierServer::accept);
}

CourierServer::~CourierServer() {
    for (const auto& link : links_) {
        if (link->daemon) {
            // Cut its signals first, so that the end forced here does not call back into the
            // socket; the wait lets the process go before its folder is removed.
            link->daemon->disconnect();
            link->daemon->kill();
            link->daemon->waitForFinished(2000);
        }
    }
    links_.clear();
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
}

QString CourierServer::daemon() {
    const QString named = qEnvironmentVariable("PLSR_COURIER_POP3D");
    if (!named.isEmpty())
        return named;
    return QStringLiteral(PLSR_COURIER_ROOT "/usr/lib/courier/courier/courierpop3d");
}

bool CourierServer::available() {
    return QFileInfo(daemon()).isExecutable();
}

bool CourierServer::start(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
    folder_ =
        QDir::tempPath() + QStringLiteral("/plsr-courier-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("cannot make ") + folder_;
        return false;
    }
    maildir_ = std::make_unique<Maildir>(folder_ + QStringLiteral("/Maildir"), getuid(), getgid());
    if (!maildir_->create()) {
        error_ = maildir_->errorString();
        return false;
    }
    if (!listener_.listen(QHostAddress::LocalHost)) {
        error_ = listener_.errorString();
        return false;
    }
    return true;
}

int CourierServer::runningSessions() const {
    int running = 0;
    for (const auto& link : links_)
        running += link->daemon && link->daemon->state() != QProcess::NotRunning;
    return running;
}

void CourierServer::accept() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        link->socket = socket;
        socket->setParent(this);
        Link* l = link.get();
        links_.push_back(std::move(link));
        connect(socket, &QTcpSocket::readyRead, this, [this, l] {
            if (l->daemon)
                l->daemon->write(l->socket->readAll());
            else
                preLogin(*l);
        });
        connect(socket, &QTcpSocket::disconnected, this, [l] {
            // As when the client goes away: the daemon sees its input end, without QUIT.
            if (l->daemon)
                l->daemon->closeWriteChannel();
        });
        // Courier's own greeting.
        socket->write("+OK Hello there.\r\n");
    }
}

// Works through the full lines received; a line cut off midway waits in pending for the next read.
// With "USER bob", "PASS secret" and "STAT" arriving together, two turns log in, the new daemon
// ends the loop, and STAT is left for the daemon.
void CourierServer::preLogin(Link& link) {
    link.pending += link.socket->readAll();
    qsizetype end;
    while (!link.daemon && (end = link.pending.indexOf("\r\n")) >= 0) {
        const QByteArray line = link.pending.left(end);
        link.pending.remove(0, end + 2);
        // Only the first blank splits, so a password may hold blanks.
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QString argument = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        if (verb == "USER") {
            link.user = argument;
            link.socket->write("+OK Password required.\r\n");
        } else if (verb == "PASS" && link.user == user_ && argument == password_) {
            // What courierpop3login does for a known user: the daemon in the user's home, whose
            // first line ("+OK logged in.") answers PASS.
            link.daemon = new QProcess(this);
            link.daemon->setWorkingDirectory(folder_);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("AUTHENTICATED"), user_);
            env.insert(QStringLiteral("TCPREMOTEIP"), QStringLiteral("127.0.0.1"));
            link.daemon->setProcessEnvironment(env);
            link.daemon->setProcessChannelMode(QProcess::SeparateChannels);
            QTcpSocket* socket = link.socket;
            QProcess* daemon = link.daemon;
            connect(daemon, &QProcess::readyReadStandardOutput, socket,
                    [socket, daemon] { socket->write(daemon->readAllStandardOutput()); });
            connect(daemon, &QProcess::finished, socket, [socket] { socket->disconnectFromHost(); });
            // "Maildir" is relative to the working directory set above, where start() made it.
            daemon->start(CourierServer::daemon(), {QStringLiteral("Maildir")});
            // Commands sent along with PASS were read here already, so readyRead will not bring
            // them again.
            if (!link.pending.isEmpty())
                daemon->write(std::exchange(link.pending, QByteArray()));
        } else if (verb == "PASS") {
            link.socket->write("-ERR Login failed.\r\n");
        } else if (verb == "QUIT") {
            link.socket->write("+OK Better luck next time.\r\n");
            link.socket->disconnectFromHost();
        } else {
            link.socket->write("-ERR Invalid command.\r\n");
        }
    }
}

} // namespace plsr::test
