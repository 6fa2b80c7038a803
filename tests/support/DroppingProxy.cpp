#include "support/DroppingProxy.h"

#include <QHostAddress>
#include <sys/socket.h>

namespace plsr::test {

struct DroppingProxy::Pair {
    std::unique_ptr<QTcpSocket> client;
    QTcpSocket server;
    QByteArray clientLine; // a command not yet complete
    QByteArray serverLine;
    int delesSent = 0;   // DELE commands forwarded to the server
    int verbsSeen = 0;   // commands with the plan's verb
    int deleReplies = 0; // reply lines forwarded since the first DELE
    bool done = false;   // dropped, or the point acted on: nothing more goes through
};

DroppingProxy::DroppingProxy(quint16 serverPort, Plan plan, QObject* parent)
    : QObject(parent), serverPort_(serverPort), plan_(plan) {
    connect(&listener_, &QTcpServer::newConnection, this, &DroppingProxy::accept);
}

DroppingProxy::~DroppingProxy() = default;

bool DroppingProxy::listen() {
    return listener_.listen(QHostAddress::LocalHost);
}

bool DroppingProxy::serverSidesClosed() const {
    for (const auto& pair : pairs_)
        if (pair->server.state() != QAbstractSocket::UnconnectedState)
            return false;
    return true;
}

void DroppingProxy::accept() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        auto pair = std::make_unique<Pair>();
        Pair& p = *pair;
        p.client.reset(socket);
        p.client->setParent(nullptr);
        connect(p.client.get(), &QTcpSocket::readyRead, this, [this, &p] { fromClient(p); });
        connect(&p.server, &QTcpSocket::readyRead, this, [this, &p] { fromServer(p); });
        connect(p.client.get(), &QTcpSocket::disconnected, this, [&p] { p.server.close(); });
        connect(&p.server, &QTcpSocket::disconnected, this, [&p] {
            if (!p.done)
                p.client->close();
        });
        p.server.connectToHost(QHostAddress::LocalHost, serverPort_);
        pairs_.push_back(std::move(pair));
    }
}

void DroppingProxy::dropOrAct(Pair& p) {
    p.done = true;
    reached_ = true;
    if (atPoint) {
        atPoint();
        return;
    }
    p.server.abort(); // no QUIT reaches the server
    if (plan_.drop == Drop::Reset) {
        const linger noLinger{1, 0};
        ::setsockopt(static_cast<int>(p.client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                     sizeof noLinger);
        p.client->abort();
    } else {
        p.client->close();
    }
}

// Commands go through a line at a time, so that one can be held back.
void DroppingProxy::fromClient(Pair& p) {
    p.clientLine += p.client->readAll();
    for (qsizetype lf; !p.done && (lf = p.clientLine.indexOf('\n')) >= 0;) {
        const QByteArray line = p.clientLine.left(lf + 1);
        p.clientLine.remove(0, lf + 1);
        const QByteArray verb = line.trimmed().split(' ').value(0).toUpper();
        if (plan_.point == Point::BeforeCommand && verb == plan_.verb && ++p.verbsSeen == plan_.k)
            return dropOrAct(p);
        if (verb == "QUIT" && plan_.point == Point::SwallowQuit) {
            p.done = reached_ = true;
            return; // neither forwarded nor answered
        }
        if (verb == "DELE")
            ++p.delesSent;
        p.server.write(line);
        forwarded_ += line;
    }
}

void DroppingProxy::fromServer(Pair& p) {
    p.serverLine += p.server.readAll();
    for (qsizetype lf; !p.done && (lf = p.serverLine.indexOf('\n')) >= 0;) {
        const QByteArray line = p.serverLine.left(lf + 1);
        p.serverLine.remove(0, lf + 1);
        p.client->write(line);
        // Every reply after the first DELE is a one-line reply to a DELE (or to QUIT).
        if (p.delesSent > 0 && ++p.deleReplies == plan_.k && plan_.point == Point::AfterDeleReply) {
            p.client->flush();
            return dropOrAct(p);
        }
    }
}

} // namespace plsr::test
