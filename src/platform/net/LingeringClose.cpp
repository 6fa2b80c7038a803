#include "platform/net/LingeringClose.h"

#include "platform/net/NativeSocket.h"

#include <QCoreApplication>
#include <QSslSocket>

namespace plsr::net {

void LingeringClose::start(QSslSocket* link) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        delete link;
        return;
    }
    auto* closing = new LingeringClose(link, app);
    closing->sendRest();
}

LingeringClose::LingeringClose(QSslSocket* link, QObject* parent) : QObject(parent), link_(link) {
    link_->setParent(this);
    connect(link_, &QSslSocket::bytesWritten, this, &LingeringClose::sendRest);
    connect(link_, &QSslSocket::encryptedBytesWritten, this, &LingeringClose::sendRest);
    connect(link_, &QSslSocket::readyRead, this, [this] { link_->readAll(); });
    connect(link_, &QSslSocket::disconnected, this, &LingeringClose::finish);
    connect(link_, &QSslSocket::errorOccurred, this, &LingeringClose::finish);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &LingeringClose::finish);
    deadline_.start(kGraceMs);
}

void LingeringClose::sendRest() {
    if (shut_)
        return;
    link_->flush();
    if (link_->bytesToWrite() > 0 || link_->encryptedBytesToWrite() > 0)
        return; // bytesWritten brings us back
    // Everything is with the system now: FIN goes out after it, and the server's answer to
    // QUIT, or its own close, ends the wait.
    shut_ = true;
    native::shutdownSending(link_->socketDescriptor());
}

void LingeringClose::finish() {
    if (done_)
        return;
    done_ = true;
    deadline_.stop();
    link_->disconnect(this);
    link_->abort();
    deleteLater();
}

} // namespace plsr::net
