#include "oauth2/FormPostExchange.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpSocket>

namespace plsr {

namespace {

constexpr int kTransferTimeoutMs = 30 * 1000;
// The status line and every header together: a token endpoint sends a few hundred bytes.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// A chunk-size line with its extensions, or one trailer line.
constexpr qsizetype kMaxLineBytes = 1024;
// What the socket may hold unread: the rest stays in the kernel until it is asked for.
constexpr qint64 kSocketBufferBytes = 16 * 1024;

QByteArray headerValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray hostForHeader(const QUrl& address, int defaultPort) {
    QByteArray host = address.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(address.port());
    return host;
}

} // namespace

FormPostExchange::FormPostExchange(const QUrl& address, QByteArray body, QObject* parent,
                                   std::function<void(const FormReply&)> done)
    : QObject(parent), address_(address), done_(std::move(done)) {
    const bool secure = address.scheme() == QLatin1String("https");
    const int defaultPort = secure ? 443 : 80;
    QByteArray target = address.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (address.hasQuery())
        target += '?' + address.query(QUrl::FullyEncoded).toUtf8();
    request_ = "POST " + target + " HTTP/1.1\r\nHost: " + hostForHeader(address, defaultPort) +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: application/json\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { failed(QStringLiteral("%1: the answer did not come in time.").arg(host())); });
    deadline_.start(kTransferTimeoutMs);

    if (!secure && address.scheme() != QLatin1String("http")) {
        failed(QStringLiteral("%1: not a web address.").arg(address.toString()));
        return;
    }
    if (secure) {
        auto* socket = new QSslSocket(this);
        socket_ = socket;
        // The peer must prove it is the host that was named, by a certificate the system trusts.
        socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        connect(socket, &QSslSocket::encrypted, this, &FormPostExchange::send);
        connect(socket, &QSslSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
            failed(QStringLiteral("%1: %2").arg(host(), errors.isEmpty() ? socket->errorString()
                                                                         : errors.first().errorString()));
        });
        socket->setReadBufferSize(kSocketBufferBytes);
        socket->connectToHostEncrypted(address.host(), quint16(address.port(defaultPort)));
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &FormPostExchange::send);
        socket_->setReadBufferSize(kSocketBufferBytes);
        socket_->connectToHost(address.host(), quint16(address.port(defaultPort)));
    }
    connect(socket_, &QAbstractSocket::readyRead, this, &FormPostExchange::take);
    connect(socket_, &QAbstractSocket::disconnected, this, &FormPostExchange::closed);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return closed();
        failed(QStringLiteral("%1: %2").arg(host(), socket_->errorString()));
    });
}

void FormPostExchange::send() {
    socket_->write(request_);
}

void FormPostExchange::take() {
    while (stage_ != Stage::Done && socket_->bytesAvailable() > 0) {
        pending_ += socket_->read(kSocketBufferBytes);
        if (stage_ == Stage::Head && !readHead())
            return;
        if (stage_ != Stage::Head && stage_ != Stage::Done && !readBody())
            return;
    }
}

// False when the answer was settled here (or more is needed before the head is whole).
bool FormPostExchange::readHead() {
    for (;;) {
        const qsizetype end = pending_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (pending_.size() > kMaxHeadBytes)
                failed(QStringLiteral("The answer of %1 was too large.").arg(host()));
            return false;
        }
        if (end > kMaxHeadBytes) {
            failed(QStringLiteral("The answer of %1 was too large.").arg(host()));
            return false;
        }
        QList<QByteArray> lines = pending_.left(end).split('\n');
        pending_.remove(0, end + 4);
        for (QByteArray& line : lines)
            line = line.trimmed();
        const QList<QByteArray> statusLine = lines.value(0).split(' ');
        bool numeric = false;
        const int status = statusLine.value(1).toInt(&numeric);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !numeric || status < 100 || status > 999) {
            failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
            return false;
        }
        if (status < 200)
            continue; // an interim answer (100 Continue): the real one follows
        status_ = status;
        reason_ = statusLine.mid(2).join(' ');
        const QByteArray coding = headerValue(lines, "Transfer-Encoding");
        const QByteArray length = headerValue(lines, "Content-Length");
        if (!coding.isEmpty()) {
            if (coding.compare("chunked", Qt::CaseInsensitive) != 0) {
                failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
                return false;
            }
            framing_ = Framing::Chunked;
            stage_ = Stage::ChunkSize;
        } else if (!length.isEmpty()) {
            bool ok = false;
            left_ = length.toLongLong(&ok);
            if (!ok || left_ < 0) {
                failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
                return false;
            }
            if (left_ > kMaxFormReplyBytes) {
                failed(QStringLiteral("The answer of %1 was too large.").arg(host()));
                return false;
            }
            framing_ = Framing::Length;
            stage_ = Stage::Body;
        } else {
            framing_ = Framing::UntilClose;
            stage_ = Stage::Body;
        }
        return true;
    }
}

bool FormPostExchange::readLine(QByteArray& line) {
    const qsizetype end = pending_.indexOf("\r\n");
    if (end < 0) {
        if (pending_.size() > kMaxLineBytes)
            failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
        return false;
    }
    line = pending_.left(end);
    pending_.remove(0, end + 2);
    return true;
}

// False when the body would pass the cap: the answer is then refused.
bool FormPostExchange::keep(const QByteArray& bytes) {
    if (body_.size() + bytes.size() > kMaxFormReplyBytes) {
        failed(QStringLiteral("The answer of %1 was too large.").arg(host()));
        return false;
    }
    body_ += bytes;
    return true;
}

// Takes the body apart as far as pending_ goes; false once the answer is settled.
bool FormPostExchange::readBody() {
    for (;;) {
        if (stage_ == Stage::Done)
            return false;
        switch (stage_) {
        case Stage::Body:
            if (framing_ == Framing::UntilClose) {
                const bool kept = keep(pending_);
                pending_.clear();
                return kept;
            } else {
                const qint64 now = std::min<qint64>(left_, pending_.size());
                if (!keep(pending_.left(now)))
                    return false;
                pending_.remove(0, now);
                left_ -= now;
                if (left_ == 0)
                    ended();
                return stage_ != Stage::Done;
            }
        case Stage::ChunkSize: {
            QByteArray line;
            if (!readLine(line))
                return stage_ != Stage::Done;
            const QByteArray size = line.split(';').value(0).trimmed();
            bool ok = false;
            left_ = size.toLongLong(&ok, 16);
            if (!ok || left_ < 0 || size.size() > 16) {
                failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
                return false;
            }
            if (body_.size() + left_ > kMaxFormReplyBytes) {
                failed(QStringLiteral("The answer of %1 was too large.").arg(host()));
                return false;
            }
            stage_ = left_ == 0 ? Stage::Trailers : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            const qint64 now = std::min<qint64>(left_, pending_.size());
            if (!keep(pending_.left(now)))
                return false;
            pending_.remove(0, now);
            left_ -= now;
            if (left_ > 0)
                return true;
            stage_ = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            QByteArray line;
            if (!readLine(line))
                return stage_ != Stage::Done;
            if (!line.isEmpty()) {
                failed(QStringLiteral("The answer of %1 was not understood.").arg(host()));
                return false;
            }
            stage_ = Stage::ChunkSize;
            break;
        }
        case Stage::Trailers: {
            QByteArray line;
            if (!readLine(line))
                return stage_ != Stage::Done;
            if (line.isEmpty()) {
                ended();
                return false;
            }
            break;
        }
        default:
            return false;
        }
    }
}

void FormPostExchange::closed() {
    take();
    ended();
}

// The connection closed, or the body is whole.
void FormPostExchange::ended() {
    if (stage_ == Stage::Done)
        return;
    const bool whole = (stage_ == Stage::Body && (framing_ == Framing::UntilClose || left_ == 0)) ||
                       stage_ == Stage::Trailers;
    if (status_ == 0)
        return failed(QStringLiteral("%1: the connection closed before an answer.").arg(host()));
    FormReply answer;
    answer.httpStatus = status_;
    if (whole)
        answer.json = QJsonDocument::fromJson(body_).object();
    // A provider answers its errors with a status of 400 or 401 and a JSON object; only
    // without such an object does the status say what went wrong.
    if (answer.json.isEmpty())
        answer.failure = !whole ? QStringLiteral("%1: the answer was cut short.").arg(host())
                         : status_ >= 400
                             ? QStringLiteral("%1 answered %2 %3.")
                                   .arg(host())
                                   .arg(status_)
                                   .arg(QString::fromLatin1(reason_))
                             : QStringLiteral("The answer of %1 was not understood.").arg(host());
    finish(answer);
}

void FormPostExchange::failed(const QString& why) {
    if (stage_ == Stage::Done)
        return;
    FormReply answer;
    answer.httpStatus = status_;
    answer.failure = why;
    finish(answer);
}

void FormPostExchange::finish(FormReply answer) {
    stage_ = Stage::Done;
    deadline_.stop();
    body_.clear();
    pending_.clear();
    if (socket_)
        socket_->abort();
    // From the event loop, never from inside the socket's own signal: the caller may end the
    // context (and with it this object) in done.
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::move(answer)] {
            // Both taken out first: done may delete this object.
            const auto done = std::move(done_);
            const FormReply reply = answer;
            deleteLater();
            done(reply);
        },
        Qt::QueuedConnection);
}

} // namespace plsr
