#pragma once
// A POP3 proxy on the loopback interface that forwards a client to a real server and drops the
// connection at a chosen point of the deletions, as a flaky network or a crashing middlebox
// would: it stands between the program and Dovecot so that a test can show that nothing is lost.
//
//     DroppingProxy proxy(dovecot.port(), {DroppingProxy::Point::AfterDeleReply, "DELE", 2, Drop::Reset});
//     QVERIFY(proxy.listen());
//     ... clean through 127.0.0.1:proxy.port() ...
//
// Points (K from 1):
//   BeforeCommand    the K-th command with the plan's verb ("DELE", "QUIT") is not forwarded;
//                    the connection drops
//   AfterDeleReply   the server's reply to the K-th DELE is forwarded; then the connection drops
//   SwallowQuit      QUIT is not forwarded and not answered; the connection stays open
// A drop closes both sides, toward the client with FIN (Close) or RST (Reset). The server side
// is closed without QUIT, so a server that keeps to RFC 1939 deletes nothing.

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

namespace plsr::test {

class DroppingProxy : public QObject {
    Q_OBJECT
public:
    enum class Point { BeforeCommand, AfterDeleReply, SwallowQuit };
    enum class Drop { Close, Reset };
    struct Plan {
        Point point = Point::AfterDeleReply;
        QByteArray verb = "DELE"; // for BeforeCommand
        int k = 1;
        Drop drop = Drop::Close;
    };

    DroppingProxy(quint16 serverPort, Plan plan, QObject* parent = nullptr);
    ~DroppingProxy() override;

    bool listen();
    quint16 port() const { return listener_.serverPort(); }

    // Runs, instead of the drop, when the point is reached: for a test that acts itself then
    // (the user closes the window mid-deletion).
    std::function<void()> atPoint;
    // The point was reached on some connection.
    bool reached() const { return reached_; }
    // Every connection to the server is closed: the client's side closed, or a drop.
    bool serverSidesClosed() const;
    // What the server got from the client, through the proxy.
    const QByteArray& forwarded() const { return forwarded_; }

private:
    struct Pair;
    void accept();
    void fromClient(Pair& pair);
    void fromServer(Pair& pair);
    void dropOrAct(Pair& pair);

    quint16 serverPort_;
    Plan plan_;
    QTcpServer listener_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    bool reached_ = false;
    QByteArray forwarded_;
};

} // namespace plsr::test
