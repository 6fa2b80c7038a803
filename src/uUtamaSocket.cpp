// The one place where the main window gets its socket component: wsSock, the connection the
// cleaning engine talks to, and the routes from the component's events to the wsSock handlers.

#include "SocketConnection.h"
#include "platform/core/SocketError.h"
#include "platform/net/ClientSocket.h"
#include "uUtama.h"

namespace plsr {

void TMainForm::createSocketComponent() {
    wsSock = new TClientSocket(this);
    wsSock->setObjectName(QStringLiteral("wsSock"));
    connect(wsSock, &TClientSocket::onLookup, this, [this] { wsSockLookup(); });
    connect(wsSock, &TClientSocket::onConnecting, this, [this] { wsSockConnecting(); });
    connect(wsSock, &TClientSocket::onConnect, this, [this] { wsSockConnect(); });
    connect(wsSock, &TClientSocket::onRead, this, [this] { wsSockRead(); });
    connect(wsSock, &TClientSocket::onDisconnect, this, [this] { wsSockDisconnect(); });
    connect(wsSock, &TClientSocket::onError, this, [this](const ESocketError& error) { wsSockError(error); });

    ownConnection_ = std::make_unique<SocketConnection>(*wsSock);
    connection_ = ownConnection_.get();
}

} // namespace plsr
