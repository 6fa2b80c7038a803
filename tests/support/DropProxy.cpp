/*
 * Passes bytes between clients and one upstream server until a client sends a line that starts
 * with dropAtLine, then cuts both connections without passing that line on. accept() pairs each
 * client with an upstream socket of its own, and fromClient() forwards and checks the lines;
 * replies go back unexamined. It all runs on signals, so the thread needs a running event loop.
 */
#include "support/DropProxy.h"

#include <QTcpSocket>

namespace plsr::test {

DropProxy::DropProxy(const QString& upstreamHost, quint16 upstreamPort, const QByteArray& dropAtLine,
                     QObject* parent)
    : QObject(parent), upstreamHost_(upstreamHost), upstreamPort_(upstreamPort), dropAtLine_(dropAtLine) {
    connect(&server_, &QTcpServer::newConnection, this, &DropProxy::accept);
}

bool DropProxy::listen() {
    return server_.listen(QHostAddress::LocalHost);
}

void DropProxy::accept() {
    // One newConnection may stand for several waiting clients.
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        client->setParent(this);
        auto* upstream = new QTcpSocket(client);
        // What the client says before the server is reached waits in the client's socket.
        connect(upstream, &QTcpSocket::connected, client,
                [this, client, upstream] { fromClient(client, upstream); });
        connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                fromClient(client, upstream);
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        // disconnectFromHost() first sends what is still buffered, so the server's last reply can
        // reach the client.
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        upstream->connectToHost(upstreamHost_, upstreamPort_);
    }
}

void DropProxy::fromClient(QTcpSocket* client, QTcpSocket* upstream) {
    // Whole lines only, so that the line to drop is seen before any of it is passed on.
    while (client->canReadLine()) {
        const QByteArray line = client->readLine();
        // A case-sensitive prefix match: "DELE" stops at "DELE 2" but lets "dele 2" through, and
        // an empty dropAtLine matches the first line.
        if (line.startsWith(dropAtLine_)) {
            dropped_ = true;
            upstream->abort();
            client->abort();
            return;
        }
        upstream->write(line);
    }
}

} // namespace plsr::test
