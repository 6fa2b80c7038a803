/*
 * Plays the server's side of a scripted conversation over one client socket, driven by that
 * socket's signals. Incoming bytes, written bytes, a finished handshake and the pause timer all
 * lead to play(), which runs steps from next_ on until one has to wait or the script ends.
 * Received data is kept twice: received_ and chunks_ are a record, while unread_ is what the
 * waiting steps use up. A step that completes in place returns true and the loop advances next_; a
 * pause or a handshake returns false and advances it later, from its own callback.
 */
#include "support/ScriptedPop3Session.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace plsr::test {

namespace {

// The order matters: the "\r" is last only once the "\n" is gone. "QUIT\r\n" and "QUIT\n" both
// give "QUIT", and further line ends stay.
QByteArray withoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The next close of the socket sends RST instead of FIN.
void lingerZero(QTcpSocket& socket) {
    // Linger on, with a time of zero seconds: the pair makes the close drop the connection at
    // once.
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

void ScriptedPop3Server::Listener::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

ScriptedPop3Server::Session::Session(ScriptedPop3Server& server, int index, QSslSocket* socket)
    : server_(server), index_(index), socket_(socket), next_(server.scriptStart(index)) {
    // The socket came with the listener as its parent; from here on it is destroyed with the
    // session.
    socket_->setParent(this);
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        handshaking_ = false;
        if (implicit_)
            implicit_ = false; // the handshake came before the first step
        else
            ++next_; // past the startTls() step
        play();
    });
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        received_ += bytes;
        if (!bytes.isEmpty())
            chunks_ << bytes;
        unread_ += bytes;
        play();
    });
    // A flood goes on as the client takes what was written.
    connect(socket_, &QSslSocket::bytesWritten, this, [this] { play(); });
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this] { play(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { noteClientClose(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // One close may arrive both as an error and as disconnected; noteClientClose() reports
        // only the first.
        if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::NetworkError)
            noteClientClose();
    });
}

void ScriptedPop3Server::Session::startImplicitTls() {
    implicit_ = true;
    startHandshake();
}

void ScriptedPop3Server::Session::play() {
    // A flush inside a step may signal bytes written or read; the loop under way goes on from
    // where it is instead of playing the same step twice.
    if (handshaking_ || playing_)
        return;
    playing_ = true;
    playSteps();
    playing_ = false;
}

void ScriptedPop3Server::Session::playSteps() {
    while (!ended_ && !pausing_) {
        // A session's part of the script ends at the next NextSession marker or at the end of the
        // whole script, whichever comes first.
        if (next_ == server_.script_.size() || server_.script_[next_].kind == Step::Kind::NextSession) {
            end();
            return;
        }
        if (!playStep(server_.script_[next_]))
            return; // waiting for the client
        ++next_;
    }
}

void ScriptedPop3Server::Session::sendNow(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->flush();
}

void ScriptedPop3Server::Session::closeNormally() {
    // Set before the socket calls, because disconnected can be signalled inside them and would
    // then be taken for the client's close.
    closedByUs_ = true;
    socket_->flush();
    socket_->disconnectFromHost();
}

void ScriptedPop3Server::Session::reset() {
    closedByUs_ = true;
    // The flush comes first since abort() throws away what Qt still buffers, and the linger option
    // must be set while the descriptor is still open.
    socket_->flush();
    lingerZero(*socket_);
    socket_->abort();
}

bool ScriptedPop3Server::Session::playStep(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Send:
        socket_->write(step.bytes);
        socket_->flush();
        return true;
    case Step::Kind::ExpectLine:
    case Step::Kind::WaitForLine:
        return takeLine(step);
    case Step::Kind::WaitForBytes:
        // Takes exactly the count asked for: with 10 wanted and 14 unread, 4 stay for the next
        // step.
        if (unread_.size() < step.count)
            return false;
        unread_.remove(0, static_cast<qsizetype>(step.count));
        return true;
    case Step::Kind::Pause:
        // While this is set, playSteps() does nothing, so data arriving during the pause cannot
        // start a second timer for the same step.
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
    case Step::Kind::StartTls:
        // The encrypted handler moves next_ past this step.
        startHandshake();
        return false;
    case Step::Kind::Flood:
        return floodOn(step);
    case Step::Kind::NextSession:
        return true; // playSteps() ends the session's script here
    }
    return false;
}

bool ScriptedPop3Server::Session::floodOn(const Step& step) {
    // The line is 11 bytes, so a chunk is 66,000. If nothing leaves the socket, the loop stops
    // after four chunks, at 264,000 bytes, the first total not below 262,144. For TLS, data may
    // wait in plain or encrypted form, hence the sum of both buffers.
    static const QByteArray chunk = QByteArray("+OK flood\r\n").repeated(6000);
    constexpr qint64 ahead = 256 * 1024;
    while (floodStepWritten_ < step.count && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < ahead) {
        const qint64 n = std::min<qint64>(chunk.size(), step.count - floodStepWritten_);
        socket_->write(chunk.constData(), n);
        floodStepWritten_ += n;
        flooded_ += n;
    }
    socket_->flush();
    if (floodStepWritten_ >= step.count) {
        // Cleared so that a later flood step counts from zero; flooded_ keeps the session's total.
        floodStepWritten_ = 0;
        return true;
    }
    // The system took everything at once: the bytes-written signal came inside the flush, and
    // none follows. Go on from the event loop; a client that stops reading fills the system's
    // buffers, and then Qt signals when it has written more.
    if (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() == 0)
        QTimer::singleShot(0, this, [this] { play(); });
    return false;
}

bool ScriptedPop3Server::Session::takeLine(const Step& step) {
    const qsizetype lineEnd = unread_.indexOf('\n');
    if (lineEnd < 0)
        return false;
    const QByteArray line = unread_.left(lineEnd + 1);
    unread_.remove(0, lineEnd + 1);
    // WaitForLine accepts whatever the line says. A mismatch in ExpectLine ends the script but
    // leaves the socket open.
    if (step.kind == Step::Kind::ExpectLine && withoutLineEnd(line) != step.bytes) {
        server_.recordMismatch(index_, step.bytes, line);
        end();
        return false;
    }
    return true;
}

void ScriptedPop3Server::Session::startHandshake() {
    // Set before encryption starts, so that play() cannot send plain steps into the handshake.
    handshaking_ = true;
    socket_->setLocalCertificate(QSslCertificate(fileBytes(server_.certFile_)));
    socket_->setPrivateKey(QSslKey(fileBytes(server_.keyFile_), QSsl::Ec));
    socket_->startServerEncryption();
}

// Emits scriptFinished at most once per session and does not touch the socket, which is how the
// Stall step leaves a client waiting on an open connection.
void ScriptedPop3Server::Session::end() {
    if (ended_)
        return;
    ended_ = true;
    emit server_.scriptFinished(index_);
}

void ScriptedPop3Server::Session::noteClientClose() {
    if (closedByUs_ || clientClosed_)
        return;
    clientClosed_ = true;
    emit server_.clientDisconnected(index_);
}

} // namespace plsr::test
