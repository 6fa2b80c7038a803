#pragma once
// Where the browser comes back to after a sign-in: an HTTP listener bound to 127.0.0.1 only
// (never another interface, where anyone on the network could hand it a code) on a port the
// system chooses. Each connection gets one request read, up to 8 KiB; the first GET of the
// redirect's path with the expected state ends the listening and is handed on with its query, and
// the browser gets a plain page saying the window can be closed. Anything else (a favicon, an
// oversized or garbled request, a redirect with another state or none, which any local process
// could send) is answered with an error and the listener waits on.
//
// Any local process can connect, too: at most kMaxClients connections are held at once (more are
// closed as they come), and one that has not sent a whole request within the idle time is closed,
// so that idle ones neither grow the program nor keep the browser out for long.

#include <QObject>
#include <QTcpServer>
#include <QUrlQuery>
#include <memory>
#include <vector>

namespace plsr {

class LoopbackListener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxRequestBytes = 8 * 1024;
    static constexpr std::size_t kMaxClients = 8;
    static constexpr int kIdleMs = 10 * 1000;

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // False when no port could be had.
    bool listen();
    // http://127.0.0.1:<port>/
    QString redirectUri() const;
    quint16 port() const { return server_.serverPort(); }
    void close();

    // The state the redirect must carry: the page tells the browser whether the sign-in went on
    // (a code with this state) or not.
    void expectState(const QString& state) { state_ = state; }
    // How long a connection may take to send its request; kIdleMs unless a test says otherwise.
    void setIdleTimeout(int milliseconds) { idleMs_ = milliseconds; }

signals:
    // The redirect's query: code and state, or error, error_description and state. Emitted from
    // the event loop once the page is on its way.
    void redirected(const QUrlQuery& query);

private:
    class Client;
    void accept();
    void answered(Client* client);

    QTcpServer server_;
    std::vector<std::unique_ptr<Client>> clients_;
    QString state_;
    int idleMs_ = kIdleMs;
    bool done_ = false;
};

} // namespace plsr
