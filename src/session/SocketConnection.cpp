#include "session/SocketConnection.h"

#include <utility>

namespace plsr {

void SocketConnection::openAhead(const QString& tlsPeer, const QString& caFile) {
    if (ahead_->Active() || !socket_->Socket()->Connected())
        return;
    aheadTls_ = net::TlsSettings{tlsPeer, caFile};
    aheadTlsStarted_ = false;
    ahead_->setResolver(socket_->resolver());
    ahead_->setConnectTimeout(socket_->connectTimeout());
    if (!socket_->Host().isEmpty())
        ahead_->setHost(socket_->Host());
    else
        ahead_->setAddress(socket_->Address());
    ahead_->setPort(socket_->Port());
    try {
        ahead_->Open();
    } catch (const ESocketError&) {
        // The next session opens its own connection and meets this failure there.
        ahead_->Abort();
    }
}

void SocketConnection::aheadConnected() {
    if (aheadTls_.peerName.isEmpty() || aheadTlsStarted_)
        return;
    aheadTlsStarted_ = true;
    try {
        ahead_->StartTls(aheadTls_);
    } catch (const ESocketError&) {
        ahead_->Abort(); // no TLS here: the next session meets that on its own connection
    }
}

void SocketConnection::dropAhead() {
    if (ahead_->Active())
        ahead_->Close();
}

void SocketConnection::abort() {
    socket_->Abort();
    ahead_->Abort();
}

bool SocketConnection::aheadServes() const {
    if (!ahead_->Active() || ahead_->Port() != socket_->Port())
        return false;
    return ahead_->Host().compare(socket_->Host(), Qt::CaseInsensitive) == 0 &&
           ahead_->Address().compare(socket_->Address(), Qt::CaseInsensitive) == 0;
}

void SocketConnection::open() {
    if (!aheadServes()) {
        dropAhead();
        tlsStarted_ = false;
        return socket_->Open();
    }
    ahead_->setReadBufferSize(socket_->Socket()->readBufferSize());
    std::swap(socket_, ahead_);
    tlsStarted_ = std::exchange(aheadTlsStarted_, false);
    if (onAdopted)
        onAdopted();
}

} // namespace plsr
