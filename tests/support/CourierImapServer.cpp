/*
 * Plays the login front of a Courier IMAP server for tests: it answers the commands before login
 * itself, then starts a real imapd on a fresh maildir and passes bytes between socket and process.
 * Each connection has a Link, and its daemon pointer decides where input goes: to preLogin while
 * null, to the process once handOver has set it. The certificate is read at each accept, so it
 * must be set before a client connects, and start must succeed before port is of use. Signal
 * handlers hold raw pointers to the links, which therefore stay until the destructor has cut the
 * signals.
 */
#include "support/CourierImapServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUuid>
#include <unistd.h>
#include <utility>

namespace plsr::test {

namespace {

// A file that cannot be opened gives empty bytes, so accept can call this without a certificate
// set.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The words of a command line: atoms and quoted strings (with their escapes undone). Nothing
// the tests send needs a literal.
QByteArrayList words(const QByteArray& line) {
    // For a1 LOGIN "ann" "p\"w" this gives four words, the last one p"w. Runs of blanks give no
    // words, but "" gives an empty one, so the count that LOGIN is checked by holds.
    QByteArrayList out;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        QByteArray word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            // Steps over the closing quote. If it is missing, i ends one past the size, which the
            // outer loop takes as the end.
            ++i;
        } else {
            for (; i < line.size() && line[i] != ' '; ++i)
                word += line[i];
        }
        out << word;
    }
    return out;
}

} // namespace

// Takes over the raw descriptor because QTcpServer by itself would make a plain QTcpSocket, which
// cannot turn to TLS later. Its sockets are its children and go when it goes.
class CourierImapServer::Listener : public QTcpServer {
public:
    explicit Listener(CourierImapServer& owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            owner_.accept(socket);
        else
            delete socket;
    }

private:
    CourierImapServer& owner_;
};

// The state of one connection. It owns neither pointer: the socket is a child of the listener, the
// process one of the server.
struct CourierImapServer::Link {
    QSslSocket* socket = nullptr;
    QProcess* daemon = nullptr;
    // Input not yet made up into whole lines, used only before the daemon takes over.
    QByteArray pending;
    QByteArray loginTag;  // the LOGIN that the daemon's first line answers
    QByteArray firstLine; // the daemon's output until that line is whole
};

CourierImapServer::CourierImapServer() : listener_(std::make_unique<Listener>(*this)) {}

CourierImapServer::~CourierImapServer() {
    for (const auto& link : links_) {
        link->socket->disconnect(); // the listener deletes it once the link is gone
        if (link->daemon) {
            // Cuts the signals first: kill ends the process, and its handlers would otherwise run
            // while the server is being taken apart.
            link->daemon->disconnect();
            link->daemon->kill();
            link->daemon->waitForFinished(2000);
        }
    }
    links_.clear();
    // The folder is empty if start never ran, and QDir with an empty path means the current
    // directory, which must not be removed.
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
}

// The environment variable wins over the root that the build sets as a string literal.
QString CourierImapServer::daemon() {
    const QString named = qEnvironmentVariable("PLSR_COURIER_IMAPD");
    if (!named.isEmpty())
        return named;
    return QStringLiteral(PLSR_COURIER_IMAP_ROOT "/usr/bin/imapd");
}

bool CourierImapServer::available() {
    return QFileInfo(daemon()).isExecutable();
}

void CourierImapServer::useCertificate(const QString& certFile, const QString& keyFile) {
    certFile_ = certFile;
    keyFile_ = keyFile;
}

quint16 CourierImapServer::port() const {
    return listener_->serverPort();
}

bool CourierImapServer::start(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
    // The random part keeps servers that run at the same time out of each other's mail.
    folder_ =
        QDir::tempPath() + QStringLiteral("/plsr-courier-imap-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("cannot make ") + folder_;
        return false;
    }
    // Made for the ids of the running user, under which the daemon will run too.
    maildir_ = std::make_unique<Maildir>(folder_ + QStringLiteral("/Maildir"), getuid(), getgid());
    if (!maildir_->create()) {
        error_ = maildir_->errorString();
        return false;
    }
    // No port is given, so the system picks a free one, which port() then tells.
    if (!listener_->listen(QHostAddress::LocalHost)) {
        error_ = listener_->errorString();
        return false;
    }
    return true;
}

// Links stay in the list after their session ends, so the process state is counted, not the links.
// A process still starting counts as running.
int CourierImapServer::runningSessions() const {
    int running = 0;
    for (const auto& link : links_)
        running += link->daemon && link->daemon->state() != QProcess::NotRunning;
    return running;
}

// STARTTLS is offered only while the link is plain, a certificate is set and TLS is not implicit;
// once secured, AUTH=PLAIN takes its place.
QByteArray CourierImapServer::capabilities(bool secured) const {
    // Debian's /etc/courier/imapd: IMAP_CAPABILITY, and IMAP_CAPABILITY_TLS once secured.
    QByteArray list = "IMAP4rev1";
    if (uidplus_)
        list += " UIDPLUS";
    list += " CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT QUOTA IDLE";
    if (secured)
        list += " AUTH=PLAIN";
    else if (!certFile_.isEmpty() && !implicitTls_)
        list += " STARTTLS";
    return list;
}

void CourierImapServer::accept(QSslSocket* socket) {
    links_.push_back(std::make_unique<Link>());
    // The pointer outlives growth of the list, which moves the owning pointers but not the Link
    // itself. The handlers below depend on that.
    Link* l = links_.back().get();
    l->socket = socket;
    socket->setLocalCertificate(QSslCertificate(fileBytes(certFile_)));
    // The key is read as an elliptic curve key; one of another kind would come out null.
    socket->setPrivateKey(QSslKey(fileBytes(keyFile_), QSsl::Ec));
    connect(socket, &QSslSocket::readyRead, this, [this, l] {
        if (l->daemon)
            l->daemon->write(l->socket->readAll());
        else
            preLogin(*l);
    });
    connect(socket, &QSslSocket::disconnected, this, [l] {
        // As when the client goes away: the daemon sees its input end, without LOGOUT.
        if (l->daemon)
            l->daemon->closeWriteChannel();
    });
    // A plain link is greeted at once and leaves before encrypted is connected, so a later
    // STARTTLS brings no second greeting. With implicit TLS the greeting waits for the handshake.
    if (!implicitTls_)
        return greet(*l);
    connect(socket, &QSslSocket::encrypted, this, [this, l] { greet(*l); });
    socket->startServerEncryption();
}

void CourierImapServer::greet(Link& link) {
    // Courier's own greeting.
    link.socket->write("* OK [CAPABILITY " + capabilities(link.socket->isEncrypted()) +
                       "] Courier-IMAP ready. Copyright 1998-2018 Double Precision, Inc.  See COPYING for "
                       "distribution information.\r\n");
}

// A command may arrive in pieces or several at once: whole lines are answered in turn and an
// unfinished rest waits for the next call.
void CourierImapServer::preLogin(Link& link) {
    link.pending += link.socket->readAll();
    qsizetype end;
    // The daemon is tested on each round, so that after a login no further line is answered here.
    while (!link.daemon && (end = link.pending.indexOf("\r\n")) >= 0) {
        const QByteArray line = link.pending.left(end);
        // Taken out before it is handled, so handOver finds only what came behind the LOGIN.
        link.pending.remove(0, end + 2);
        const QByteArrayList w = words(line);
        // value() gives an empty word where one is missing, so an empty line needs no check and
        // ends in BAD.
        const QByteArray tag = w.value(0);
        const QByteArray verb = w.value(1).toUpper();
        const bool secured = link.socket->isEncrypted();
        if (verb == "CAPABILITY") {
            link.socket->write("* CAPABILITY " + capabilities(secured) + "\r\n" + tag +
                               " OK CAPABILITY completed\r\n");
        } else if (verb == "NOOP") {
            link.socket->write(tag + " OK NOOP completed\r\n");
        } else if (verb == "STARTTLS" && !secured && !certFile_.isEmpty()) {
            link.socket->write(tag + " OK Begin SSL/TLS negotiation now.\r\n");
            // Whatever came behind STARTTLS before the handshake is not a command.
            link.pending.clear();
            link.socket->startServerEncryption();
            // The handshake needs the event loop; the next commands come decrypted through
            // readyRead.
            return;
        } else if (verb == "LOGIN" && w.size() == 4 && w[2] == user_.toUtf8() && w[3] == password_.toUtf8()) {
            handOver(link, tag);
        } else if (verb == "LOGIN") {
            // Also the answer to a wrong number of words. The link stays open for another try.
            link.socket->write(tag + " NO Login failed.\r\n");
        } else if (verb == "LOGOUT") {
            link.socket->write("* BYE Courier-IMAP server shutting down\r\n" + tag +
                               " OK LOGOUT completed\r\n");
            link.socket->disconnectFromHost();
        } else {
            link.socket->write(tag + " BAD Error in IMAP command received by server.\r\n");
        }
    }
}

void CourierImapServer::handOver(Link& link, const QByteArray& tag) {
    // What imaplogin does for a known user: the daemon in the user's home, with the settings of
    // Debian's /etc/courier/imapd.
    link.loginTag = tag;
    link.daemon = new QProcess(this);
    // The maildir is passed as the relative path "Maildir", which is found only from this folder.
    link.daemon->setWorkingDirectory(folder_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AUTHENTICATED"), user_);
    env.insert(QStringLiteral("TCPREMOTEIP"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("IMAP_CAPABILITY"), QString::fromLatin1(capabilities(false)));
    env.insert(QStringLiteral("IMAP_CAPABILITY_TLS"), QString::fromLatin1(capabilities(true)));
    if (link.socket->isEncrypted())
        env.insert(QStringLiteral("IMAP_TLS"), QStringLiteral("1"));
    for (const auto& [name, value] : {std::pair{"IMAP_KEYWORDS", "1"},
                                      {"IMAP_ACL", "1"},
                                      {"IMAP_USELOCKS", "1"},
                                      {"IMAP_UMASK", "022"},
                                      {"IMAP_MOVE_EXPUNGE_TO_TRASH", "0"},
                                      {"IMAP_TRASHFOLDERNAME", "Trash"},
                                      {"IMAP_MAILBOX_SANITY_CHECK", "1"},
                                      {"MAILDIRPATH", "Maildir"}})
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    link.daemon->setProcessEnvironment(env);
    // Keeps error output apart, since it would break the protocol if mixed into the answers.
    link.daemon->setProcessChannelMode(QProcess::SeparateChannels);
    QSslSocket* socket = link.socket;
    QProcess* daemon = link.daemon;
    Link* l = &link;
    connect(daemon, &QProcess::readyReadStandardOutput, socket, [l, socket, daemon] {
        QByteArray out = daemon->readAllStandardOutput();
        // A tag still set means that the first line is outstanding. Afterwards output passes
        // through unchanged.
        if (!l->loginTag.isEmpty()) {
            // "* PREAUTH Ready." is the daemon's first line: the login's answer.
            l->firstLine += out;
            const qsizetype end = l->firstLine.indexOf("\r\n");
            if (end < 0)
                return;
            // With the tag a1 the client sees "a1 OK LOGIN Ok." in place of the greeting line, and
            // whatever the daemon sent behind it follows at once.
            out = l->loginTag + " OK LOGIN Ok.\r\n" + l->firstLine.mid(end + 2);
            l->firstLine.clear();
            l->loginTag.clear();
        }
        socket->write(out);
    });
    connect(daemon, &QProcess::readyReadStandardError, this,
            [this, daemon] { log_ += daemon->readAllStandardError(); });
    // Ends the connection when the daemon ends, as after LOGOUT.
    connect(daemon, &QProcess::finished, socket, [socket] { socket->disconnectFromHost(); });
    // Commands sent without waiting for the login's answer belong to the daemon and are taken out
    // of pending for it.
    const QByteArray ahead = std::exchange(link.pending, QByteArray());
    // Spelled with the class name because the local variable daemon hides the function. The
    // process must be started before the write below, which QProcess then buffers until it runs.
    daemon->start(CourierImapServer::daemon(), {QStringLiteral("Maildir")});
    if (!ahead.isEmpty())
        daemon->write(ahead);
}

} // namespace plsr::test
