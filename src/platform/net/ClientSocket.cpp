#include "platform/net/ClientSocket.h"

#include "platform/core/TextRules.h"
#include "platform/net/DottedAddress.h"
#include "platform/net/HandlerGuard.h"
#include "platform/net/NativeSocket.h"
#include "platform/net/SocketErrorCodes.h"

#include <QPointer>

namespace plsr {

namespace {

bool sameIgnoringCaseAZ(const QString& a, const QString& b) {
    return lowerAZ(a) == lowerAZ(b);
}

// What Windows Sockets says when asked to connect to an address that is none.
ESocketError addressNotAvailable() {
    const int code = net::native::addressNotAvailable();
    return ESocketError::fromCall(net::wsaCodeFromNative(code), net::nativeErrorText(code),
                                  QStringLiteral("connect"));
}

// The layer below reports a failure found later by its number alone; the user is told the
// system's words for it.
ESocketError withSystemText(const ESocketError& error) {
    return error.code() != 0 ? error.explained(net::wsaErrorText(error.code())) : error;
}

// A numeric address: dotted decimal as Windows Sockets reads it, or an IPv6 address; null when
// the text is neither.
QHostAddress numericAddress(const QString& text) {
    if (const std::optional<quint32> v4 = net::parseDottedAddress(text))
        return QHostAddress(*v4);
    QHostAddress v6;
    if (text.contains(u':') && v6.setAddress(text) && v6.protocol() == QAbstractSocket::IPv6Protocol)
        return v6;
    return QHostAddress();
}

// The address to connect to among those a lookup found: IPv4 if there is one.
QHostAddress preferredAddress(const QList<QHostAddress>& addresses) {
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return address;
    }
    return QHostAddress();
}

} // namespace

TClientSocket::TClientSocket(QObject* parent) : QObject(parent), socket_(new TCustomWinSocket(this)) {
    connectDeadline_.setSingleShot(true);
    connect(&connectDeadline_, &QTimer::timeout, this,
            [this] { net::guarded("TClientSocket connect deadline", [this] { onConnectDeadline(); }); });
    connect(socket_, &TCustomWinSocket::connected, this, [this] {
        connectDeadline_.stop();
        emit onConnect();
    });
    connect(socket_, &TCustomWinSocket::readyRead, this, &TClientSocket::onRead);
    connect(socket_, &TCustomWinSocket::secured, this, &TClientSocket::onSecured);
    connect(socket_, &TCustomWinSocket::closedByPeer, this, &TClientSocket::onDisconnect);
    connect(socket_, &TCustomWinSocket::failed, this, [this](const ESocketError& error) {
        connectDeadline_.stop();
        emit onError(withSystemText(error));
    });
}

TClientSocket::~TClientSocket() {
    blockSignals(true);
    socket_->blockSignals(true);
    socket_->Close();
}

void TClientSocket::refuseChangeWhileActive() const {
    if (Active())
        throw ESocketError::activeChange();
}

void TClientSocket::setHost(const QString& name) {
    if (sameIgnoringCaseAZ(name, host_))
        return;
    refuseChangeWhileActive();
    host_ = name;
    address_.clear();
}

void TClientSocket::setAddress(const QString& dottedAddress) {
    if (sameIgnoringCaseAZ(dottedAddress, address_))
        return;
    refuseChangeWhileActive();
    address_ = dottedAddress;
    host_.clear();
}

void TClientSocket::setPort(int port) {
    if (port == port_)
        return;
    refuseChangeWhileActive();
    port_ = port;
}

bool TClientSocket::Active() const {
    return resolving_ || socket_->isOpen();
}

void TClientSocket::Open() {
    if (Active())
        return;
    const quint64 attempt = ++attempt_;
    resolving_ = true;
    connectDeadline_.start(connectTimeoutMs_);
    const QPointer<TClientSocket> alive(this);
    emit onLookup();
    // The handler may have closed the component (or destroyed it) before anything was looked up.
    if (!alive || attempt != attempt_ || !resolving_)
        return;

    if (host_.isEmpty()) {
        connectTo(numericAddress(address_));
        return;
    }
    std::shared_ptr<net::HostResolver> resolver = resolver_ ? resolver_ : net::HostResolver::programDefault();
    resolver->lookup(host_, this, [this, attempt](const QList<QHostAddress>& addresses) {
        // However the resolver answers, the rest of the attempt runs from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this, attempt, addresses] {
                net::guarded("TClientSocket lookup", [&] { resolved(attempt, addresses); });
            },
            Qt::QueuedConnection);
    });
}

void TClientSocket::resolved(quint64 attempt, const QList<QHostAddress>& addresses) {
    if (attempt != attempt_ || !resolving_)
        return;
    const QHostAddress address = preferredAddress(addresses);
    try {
        connectTo(address);
    } catch (const ESocketError& error) {
        // Open() has long returned: the failure is an event now. A name the lookup did not find
        // fails as Windows Sockets fails it, and says which name it was.
        emit onError(address.isNull() ? error.hostNotFound(host_) : error);
    }
}

void TClientSocket::connectTo(const QHostAddress& address) {
    const quint64 attempt = attempt_;
    const QPointer<TClientSocket> alive(this);
    emit onConnecting();
    if (!alive || attempt != attempt_ || !resolving_)
        return;
    resolving_ = false;
    // Windows Sockets refuses to connect to the address "any" (0.0.0.0), where a name that could
    // not be resolved ends up; this kernel would connect to itself instead.
    if (address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        connectDeadline_.stop();
        throw addressNotAvailable();
    }
    try {
        socket_->startConnect(address, static_cast<quint16>(port_ & 0xFFFF));
    } catch (const ESocketError&) {
        connectDeadline_.stop();
        throw;
    }
}

void TClientSocket::Close() {
    cancelAttempt();
    socket_->closeDelivering();
}

void TClientSocket::Abort() {
    cancelAttempt();
    socket_->Close();
}

void TClientSocket::cancelAttempt() {
    resolving_ = false;
    ++attempt_;
    connectDeadline_.stop();
}

void TClientSocket::onConnectDeadline() {
    if (!resolving_ && !socket_->isConnecting())
        return;
    cancelAttempt();
    socket_->Close();
    emit onError(withSystemText(ESocketError::asynchronous(wsa::TimedOut)));
}

} // namespace plsr
