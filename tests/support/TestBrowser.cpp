/*
 * Fetches a page by plain HTTP over a raw socket, following redirects until a final page or a
 * failure ends the run. open() resets the state and queues fetch(); the socket's signals gather
 * the reply, and its disconnect leads to arrived(), which either queues another fetch() or
 * finishes. Success and failure both set finished_, which waitForPage() watches, and emit
 * pageLoaded(), so errorString() is what tells them apart.
 */
#include "support/TestBrowser.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>
#include <QTimer>

namespace plsr::test {

namespace {
// Counts redirects, not addresses: with 5, six addresses may be fetched, and a seventh fails.
constexpr int kMostRedirects = 5;
}

TestBrowser::TestBrowser(QObject* parent) : QObject(parent) {}

TestBrowser::~TestBrowser() = default;

void TestBrowser::open(const QUrl& address) {
    finished_ = false;
    status_ = 0;
    error_.clear();
    visited_.clear();
    QTimer::singleShot(0, this, [this, address] { fetch(address); });
}

bool TestBrowser::waitForPage(int timeoutMs) const {
    return QTest::qWaitFor([this] { return finished_; }, timeoutMs);
}

void TestBrowser::fetch(const QUrl& given) {
    const QUrl address = rewrite ? rewrite(given) : given;
    visited_.append(address);
    status_ = 0;
    // A name such as localhost does not parse as a QHostAddress, so it is refused too. The address
    // is already in visited_ by then, so a test can see what was turned down.
    if (address.scheme() != QLatin1String("http") || QHostAddress(address.host()) != QHostAddress::LocalHost)
        return fail(QStringLiteral("not a loopback address: ") + address.toString());
    if (visited_.size() > kMostRedirects + 1)
        return fail(QStringLiteral("too many redirects"));
    reply_.clear();
    dropSocket();
    socket_ = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = socket_.get();
    const QByteArray target =
        address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    const QByteArray request =
        "GET " + (target.isEmpty() ? QByteArray("/") : target) +
        " HTTP/1.1\r\nHost: " + address.authority().toLatin1() +
        "\r\nUser-Agent: plsr-test-browser\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
    // Every handler first checks that its socket is still the current one.
    connect(socket, &QTcpSocket::connected, this, [this, socket, request] {
        if (socket == socket_.get())
            socket->write(request);
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == socket_.get())
            reply_ += socket->readAll();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == socket_.get())
            arrived();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // The server closing the connection is the normal end of a reply; disconnected then hands
        // over to arrived().
        if (socket == socket_.get() && error != QAbstractSocket::RemoteHostClosedError)
            fail(socket->errorString());
    });
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(address.port(80)));
}

// The reply is whole once the server has closed: every server here answers with
// "Connection: close".
void TestBrowser::arrived() {
    if (finished_)
        return;
    reply_ += socket_->readAll();
    const qsizetype headerEnd = reply_.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return fail(QStringLiteral("no complete HTTP reply"));
    headers_ = reply_.left(headerEnd);
    page_ = reply_.mid(headerEnd + 4);
    // "HTTP/1.1 302 Found" gives 302; a status line without a number gives 0.
    status_ = headers_.split(' ').value(1).toInt();
    if (status_ >= 300 && status_ < 400) {
        for (const QByteArray& line : headers_.split('\n'))
            if (line.toLower().startsWith("location:")) {
                // Resolving against the address just fetched lets a relative Location work. A 3xx
                // reply without a Location falls through and counts as the final page.
                const QUrl next = visited_.last().resolved(QUrl::fromEncoded(line.mid(9).trimmed()));
                dropSocket();
                QTimer::singleShot(0, this, [this, next] { fetch(next); });
                return;
            }
    }
    dropSocket();
    finished_ = true;
    emit pageLoaded();
}

void TestBrowser::fail(const QString& why) {
    if (finished_)
        return;
    error_ = why;
    finished_ = true;
    dropSocket();
    emit pageLoaded();
}

// Deleted later, since this may run from one of its own signals.
void TestBrowser::dropSocket() {
    if (!socket_)
        return;
    // Cuts the handlers off first, so that closing the old socket cannot report into a later
    // fetch.
    socket_->disconnect(this);
    socket_.release()->deleteLater();
}

} // namespace plsr::test
