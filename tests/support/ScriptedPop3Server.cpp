#include "support/ScriptedPop3Server.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace plsr::test {

namespace {

QByteArray withoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The next close of the socket sends RST instead of FIN.
void lingerZero(QTcpSocket& socket) {
    const linger noLinger{1, 0};
#ifdef _WIN32
    ::setsockopt(static_cast<SOCKET>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&noLinger), sizeof noLinger);
#else
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                 sizeof noLinger);
#endif
}

} // namespace

// One client's connection and how far its script has got.
class ScriptedPop3Server::Session : public QObject {
public:
    Session(ScriptedPop3Server& server, int index, QTcpSocket* socket)
        : server_(server), index_(index), socket_(socket) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = socket_->readAll();
            received_ += bytes;
            unread_ += bytes;
            play();
        });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { noteClientClose(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::NetworkError)
                noteClientClose();
        });
    }

    const QByteArray& received() const { return received_; }
    bool scriptEnded() const { return ended_; }
    bool clientClosed() const { return clientClosed_; }

    void play() {
        while (!ended_ && !pausing_) {
            if (next_ == server_.script_.size()) {
                end();
                return;
            }
            if (!playStep(server_.script_[next_]))
                return; // waiting for the client
            ++next_;
        }
    }

    void closeNormally() {
        closedByUs_ = true;
        socket_->flush();
        socket_->disconnectFromHost();
    }

    void reset() {
        closedByUs_ = true;
        socket_->flush();
        lingerZero(*socket_);
        socket_->abort();
    }

private:
    // Plays one step; false when it must wait for the client.
    bool playStep(const Step& step) {
        switch (step.kind) {
        case Step::Kind::Send:
            socket_->write(step.bytes);
            socket_->flush();
            return true;
        case Step::Kind::ExpectLine:
        case Step::Kind::WaitForLine: {
            const qsizetype lineEnd = unread_.indexOf('\n');
            if (lineEnd < 0)
                return false;
            const QByteArray line = unread_.left(lineEnd + 1);
            unread_.remove(0, lineEnd + 1);
            if (step.kind == Step::Kind::ExpectLine && withoutLineEnd(line) != step.bytes) {
                server_.recordMismatch(index_, step.bytes, line);
                end();
                return false;
            }
            return true;
        }
        case Step::Kind::WaitForBytes:
            if (unread_.size() < step.count)
                return false;
            unread_.remove(0, static_cast<qsizetype>(step.count));
            return true;
        case Step::Kind::Pause:
            pausing_ = true;
            QTimer::singleShot(static_cast<int>(step.count), this, [this] {
                pausing_ = false;
                ++next_;
                play();
            });
            return false;
        case Step::Kind::Close:
            closeNormally();
            end();
            return false;
        case Step::Kind::Reset:
            reset();
            end();
            return false;
        case Step::Kind::Stall:
            end();
            return false;
        }
        return false;
    }

    void end() {
        if (ended_)
            return;
        ended_ = true;
        emit server_.scriptFinished(index_);
    }

    void noteClientClose() {
        if (closedByUs_ || clientClosed_)
            return;
        clientClosed_ = true;
        emit server_.clientDisconnected(index_);
    }

    ScriptedPop3Server& server_;
    const int index_;
    QTcpSocket* socket_;
    QByteArray received_;
    QByteArray unread_;
    std::size_t next_ = 0;
    bool pausing_ = false;
    bool ended_ = false;
    bool closedByUs_ = false;
    bool clientClosed_ = false;
};

ScriptedPop3Server::ScriptedPop3Server(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedPop3Server::acceptClients);
}

ScriptedPop3Server::~ScriptedPop3Server() = default;

ScriptedPop3Server& ScriptedPop3Server::add(Step step) {
    script_.push_back(std::move(step));
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::send(const QByteArray& line) {
    return add({Step::Kind::Send, line + "\r\n"});
}

ScriptedPop3Server& ScriptedPop3Server::sendRaw(const QByteArrayList& pieces, int pauseMs) {
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pauseMs > 0)
            pause(pauseMs);
        add({Step::Kind::Send, pieces[i]});
    }
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::expectLine(const QByteArray& line) {
    return add({Step::Kind::ExpectLine, line});
}

ScriptedPop3Server& ScriptedPop3Server::waitForLine() {
    return add({Step::Kind::WaitForLine, {}});
}

ScriptedPop3Server& ScriptedPop3Server::waitForBytes(qint64 count) {
    return add({Step::Kind::WaitForBytes, {}, count});
}

ScriptedPop3Server& ScriptedPop3Server::pause(int ms) {
    return add({Step::Kind::Pause, {}, ms});
}
ScriptedPop3Server& ScriptedPop3Server::closeNormally() {
    return add({Step::Kind::Close, {}});
}
ScriptedPop3Server& ScriptedPop3Server::reset() {
    return add({Step::Kind::Reset, {}});
}
ScriptedPop3Server& ScriptedPop3Server::stall() {
    return add({Step::Kind::Stall, {}});
}

bool ScriptedPop3Server::listen(const QHostAddress& address) {
    return server_.listen(address, 0);
}

void ScriptedPop3Server::acceptClients() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int index = sessionCount();
        sessions_.push_back(std::make_unique<Session>(*this, index, socket));
        emit sessionStarted(index);
        sessions_.back()->play();
    }
}

void ScriptedPop3Server::recordMismatch(int session, const QByteArray& expected, const QByteArray& got) {
    mismatches_ << QStringLiteral("session %1: expected \"%2\", got \"%3\"")
                       .arg(session)
                       .arg(QString::fromLatin1(expected),
                            QString::fromLatin1(got.toPercentEncoding(" +-.")));
}

const ScriptedPop3Server::Session* ScriptedPop3Server::session(int index) const {
    return index >= 0 && index < sessionCount() ? sessions_[static_cast<std::size_t>(index)].get() : nullptr;
}

ScriptedPop3Server::Session* ScriptedPop3Server::session(int index) {
    return index >= 0 && index < sessionCount() ? sessions_[static_cast<std::size_t>(index)].get() : nullptr;
}

QByteArray ScriptedPop3Server::received(int index) const {
    const Session* s = session(index);
    return s ? s->received() : QByteArray();
}

bool ScriptedPop3Server::scriptEnded(int index) const {
    const Session* s = session(index);
    return s && s->scriptEnded();
}

bool ScriptedPop3Server::clientClosed(int index) const {
    const Session* s = session(index);
    return s && s->clientClosed();
}

bool ScriptedPop3Server::waitForSessions(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return sessionCount() >= count; }, timeoutMs);
}

bool ScriptedPop3Server::waitForScriptEnd(int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return scriptEnded(index); }, timeoutMs);
}

bool ScriptedPop3Server::waitForClientClose(int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return clientClosed(index); }, timeoutMs);
}

bool ScriptedPop3Server::waitForReceived(const QByteArray& bytes, int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return received(index).contains(bytes); }, timeoutMs);
}

void ScriptedPop3Server::closeNow(int index) {
    if (Session* s = session(index))
        s->closeNormally();
}

void ScriptedPop3Server::resetNow(int index) {
    if (Session* s = session(index))
        s->reset();
}

} // namespace plsr::test
