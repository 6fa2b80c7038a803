/*
 * Waits on a loopback port for the browser's redirect and passes its query on through
 * redirected(). accept() wraps each admitted socket in a Client, which reads the request, answers
 * it and works directly on the listener's done_, state_ and server_. A Client never deletes
 * itself: it marks itself finished, and accept() sweeps it out at the next connection, or close()
 * drops it. The expected state must be set before the redirect comes, and listen() must succeed
 * before redirectUri() names a usable port.
 */
#include "oauth2/LoopbackListener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace plsr {

namespace {

// The length counts bytes of text: "Not found.\n" gives Content-Length: 11.
QByteArray httpReply(const char* status, const QByteArray& text) {
    return QByteArray("HTTP/1.1 ") + status +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
           "Content-Length: " +
           QByteArray::number(text.size()) + "\r\n\r\n" + text;
}

constexpr int kLingerMs = 5000;

const QByteArray kSignedInPage = "Pelsaran: sign-in finished. You can close this window.\n";
const QByteArray kNotSignedInPage = "Pelsaran: sign-in was not completed. You can close this window.\n";
const QByteArray kWrongStatePage = "Pelsaran: this page does not belong to the sign-in under way.\n";

} // namespace

// Holds a reference to the listener, so it must not outlive it; clients_ owns it and goes with the
// listener.
class LoopbackListener::Client : public QObject {
public:
    Client(QTcpSocket* socket, LoopbackListener& listener) : socket_(socket), listener_(listener) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Client::read);
        // Only a flag is set here, since destroying the client now would pull it from under its
        // own signal.
        connect(socket_, &QTcpSocket::disconnected, this, [this] { finished_ = true; });
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] {
            finished_ = true;
            socket_->abort();
        });
        // Started once and not restarted by read(), so a peer that trickles bytes gets no extra
        // time.
        idle_.start(listener.idleMs_);
    }
    // A page on its way still reaches the browser when the listener goes: the socket stays until
    // the browser has closed, or a few seconds at most.
    ~Client() override {
        if (!answered_ || finished_ || socket_->state() == QAbstractSocket::UnconnectedState)
            return;
        // The socket is about to outlive this client, so its handlers here are cut first.
        socket_->disconnect(this);
        socket_->setParent(nullptr);
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        QTimer::singleShot(kLingerMs, socket_, &QObject::deleteLater);
    }
    bool finished() const { return finished_; }

private:
    void read() {
        if (answered_) {
            socket_->readAll();
            return;
        }
        // Never more than the limit is taken in, whatever the peer sends.
        request_ += socket_->read(kMaxRequestBytes + 1 - request_.size());
        // The read asks for one byte past the limit to tell a full request from an oversized one:
        // with 8000 bytes held it takes at most 193, and only a total of 8193 is refused.
        if (request_.size() > kMaxRequestBytes)
            return answer(httpReply("431 Request Header Fields Too Large", "Request too large.\n"));
        if (!request_.contains("\r\n\r\n") && !request_.contains("\n\n"))
            return;
        // "GET /?code=a&state=b HTTP/1.1" splits into three parts. value(1) gives an empty array
        // when the target is missing, and the size is tested before start[0] and start[2] are
        // touched.
        const QList<QByteArray> start = request_.left(request_.indexOf('\n')).trimmed().split(' ');
        const QUrl target = QUrl::fromEncoded(start.value(1));
        if (start.size() != 3 || start[0] != "GET" || !start[2].startsWith("HTTP/") || !target.isValid())
            return answer(httpReply("400 Bad Request", "Bad request.\n"));
        if (target.path() != QLatin1String("/") || listener_.done_)
            return answer(httpReply("404 Not Found", "Not found.\n"));
        const QUrlQuery query(target);
        // Only the browser that was sent to the provider knows the state: anything else must
        // not end the sign-in.
        if (!query.hasQueryItem(QStringLiteral("state")) ||
            query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != listener_.state_)
            return answer(httpReply("400 Bad Request", kWrongStatePage));
        // Set before the reply, so that another client already connected gets 404 and redirected()
        // is emitted once per listen().
        listener_.done_ = true;
        listener_.server_.close();
        const bool signedIn = query.hasQueryItem(QStringLiteral("code"));
        answer(httpReply("200 OK", signedIn ? kSignedInPage : kNotSignedInPage));
        // Queued: whoever takes the query may end the listener, and this client with it.
        QMetaObject::invokeMethod(
            &listener_, [listener = &listener_, query] { emit listener->redirected(query); },
            Qt::QueuedConnection);
    }

    void answer(const QByteArray& reply) {
        // The idle timer would abort the socket and could cut the page off; disconnectFromHost()
        // still sends what is waiting to be written.
        idle_.stop();
        answered_ = true;
        socket_->write(reply);
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    LoopbackListener& listener_;
    QByteArray request_;
    QTimer idle_;
    bool answered_ = false;
    bool finished_ = false;
};

LoopbackListener::LoopbackListener(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackListener::accept);
}

LoopbackListener::~LoopbackListener() = default;

bool LoopbackListener::listen() {
    done_ = false;
    return server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QString LoopbackListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort());
}

void LoopbackListener::close() {
    server_.close();
    clients_.clear();
}

void LoopbackListener::accept() {
    // Swept before the count is tested, so that finished connections do not use up the kMaxClients
    // places.
    std::erase_if(clients_, [](const auto& client) { return client->finished(); });
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (clients_.size() >= kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        clients_.push_back(std::make_unique<Client>(socket, *this));
    }
}

} // namespace plsr
