#pragma once
// A TCP proxy on 127.0.0.1 in front of a real server, that breaks the connection at a chosen point
// of the dialogue: the first client line that starts with the given text is not passed on, and
// both connections are closed at once. The server never hears that line, as when a link drops.
//
//     DropProxy proxy(server.host(), server.port(), "QUIT");
//     QVERIFY(proxy.listen());
//     ... the client talks to 127.0.0.1 at proxy.port() ...
//     QVERIFY(proxy.dropped());

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace plsr::test {

class DropProxy : public QObject {
    Q_OBJECT
public:
    DropProxy(const QString& upstreamHost, quint16 upstreamPort, const QByteArray& dropAtLine,
              QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return server_.serverPort(); }
    // A connection was dropped at the chosen line.
    bool dropped() const { return dropped_; }

private:
    void accept();
    void fromClient(QTcpSocket* client, QTcpSocket* upstream);

    QTcpServer server_;
    QString upstreamHost_;
    quint16 upstreamPort_;
    QByteArray dropAtLine_;
    bool dropped_ = false;
};

} // namespace plsr::test
