#include "platform/net/CustomWinSocket.h"

#include "platform/net/HandlerGuard.h"
#include "platform/net/LingeringClose.h"
#include "platform/net/SocketErrorCodes.h"
#include "platform/net/TrustedAuthorities.h"

#include <QScopedValueRollback>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>

namespace plsr {

namespace native = net::native;

namespace {

ESocketError failedCall(int nativeError, const char* api) {
    return ESocketError::fromCall(net::wsaCodeFromNative(nativeError), net::nativeErrorText(nativeError),
                                  QString::fromLatin1(api));
}

// Verification is never optional: the authorities of TrustedAuthorities.h.
QSslConfiguration tlsConfiguration(const net::Trust& trust) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!trust.systemOnDemand)
        conf.setCaCertificates(trust.authorities);
    return conf;
}

// The TLS library's own words for what was wrong with the certificate, each said once.
QString verifyReason(const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& e : errors)
        if (!texts.contains(e.errorString()))
            texts << e.errorString();
    return texts.join(QStringLiteral("; "));
}

} // namespace

TCustomWinSocket::TCustomWinSocket(QObject* parent)
    : QObject(parent), writable_(QSocketNotifier::Write)
#ifdef _WIN32
      ,
      exception_(QSocketNotifier::Exception)
#endif
{
    connect(&writable_, &QSocketNotifier::activated, this,
            [this] { net::guarded("TCustomWinSocket connect", [this] { finishConnect(); }); });
#ifdef _WIN32
    connect(&exception_, &QSocketNotifier::activated, this,
            [this] { net::guarded("TCustomWinSocket connect", [this] { finishConnect(); }); });
#endif
    replyDeadline_.setSingleShot(true);
    connect(&replyDeadline_, &QTimer::timeout, this,
            [this] { net::guarded("TCustomWinSocket reply deadline", [this] { onReplyDeadline(); }); });
}

TCustomWinSocket::~TCustomWinSocket() {
    blockSignals(true);
    release();
}

QString TCustomWinSocket::RemoteAddress() const {
    return Connected() ? remote_.toString() : QString();
}

QByteArray TCustomWinSocket::ReceiveText() {
    if (!Connected())
        return QByteArray();
    takenDuringRead_ = true;
    decryptWaiting();
    return Connected() ? link_->readAll() : QByteArray();
}

void TCustomWinSocket::decryptWaiting() {
    if (!link_->isEncrypted() || link_->encryptedBytesAvailable() == 0)
        return;
    // Records that came while a read handler ran wait undecrypted beneath the TLS socket, which
    // decrypts only when told of new bytes, and Qt tells nothing then. A flush has it decrypt
    // what is there; the read event it emits meanwhile is not passed on, as the caller reads next.
    const QScopedValueRollback<bool> receiving(receiving_, true);
    link_->flush(); // may find the connection closed or broken, and release it
}

void TCustomWinSocket::setReadBufferSize(qint64 bytes) {
    readBufferSize_ = bytes;
    if (link_)
        link_->setReadBufferSize(bytes); // a TLS socket passes it on to the socket beneath
}

void TCustomWinSocket::SendText(const QByteArray& bytes) {
    if (!Connected() || bytes.isEmpty())
        return;
    link_->write(bytes);
    // Out now rather than on the next turn of the event loop: a clean is one command and one
    // reply after another, and each turn saved is saved per message. Over TLS the flush makes no
    // extra record: each call's bytes are one record (a pipelined refill is one call), now or later.
    link_->flush();
}

void TCustomWinSocket::Close() {
    release();
}

bool TCustomWinSocket::isSecured() const {
    return Connected() && link_->isEncrypted();
}

void TCustomWinSocket::startConnect(const QHostAddress& address, quint16 port) {
    release();
    // An IPv4 address in IPv6 clothing is connected to, and shown, as the IPv4 address it is.
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    const QHostAddress target = isIPv4 ? QHostAddress(ipv4) : address;

    const native::Result opened = native::openStream(target);
    if (opened.failed())
        throw failedCall(opened.error, "socket");
    connecting_ = static_cast<native::Handle>(opened.value);
    remote_ = target;
    const native::Result started = native::startConnect(connecting_, target, port);
    if (started.failed() && !native::connectInProgress(started.error)) {
        release();
        throw failedCall(started.error, "connect");
    }
    // Even a connection made at once is reported from the event loop, when the socket shows
    // writable, so that the connect event always comes after Open() has returned.
    state_ = State::Connecting;
    writable_.setSocket(connecting_);
    writable_.setEnabled(true);
#ifdef _WIN32
    exception_.setSocket(connecting_);
    exception_.setEnabled(true);
#endif
}

void TCustomWinSocket::finishConnect() {
    if (state_ != State::Connecting)
        return;
    writable_.setEnabled(false);
#ifdef _WIN32
    exception_.setEnabled(false);
#endif
    const int error = native::connectOutcome(connecting_);
    if (error != 0) {
        fail(ESocketError::asynchronous(net::wsaCodeFromNative(error)));
        return;
    }
    link_ = new QSslSocket(this);
    if (!link_->setSocketDescriptor(connecting_, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        fail(ESocketError::asynchronous(net::kUnmappedWsaCode));
        return;
    }
    // Pipelined commands go out in small writes while earlier ones are still unacknowledged; Nagle's
    // algorithm would hold each of them back for an acknowledgement (a third of a pipelined clean's
    // time on loopback).
    link_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    link_->setReadBufferSize(readBufferSize_);
    probe_ = native::duplicate(connecting_);
    connecting_ = native::kNoHandle;
    connect(link_, &QSslSocket::readyRead, this, [this] { relayRead(); });
    connect(link_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        net::guarded("TCustomWinSocket verify", [&] { verifyFurther(errors); });
    });
    connect(link_, &QSslSocket::encrypted, this, [this] {
        handshaking_ = false;
        emit secured();
    });
    connect(link_, &QSslSocket::errorOccurred, this,
            [this] { net::guarded("TCustomWinSocket error", [this] { onSocketError(); }); });
    state_ = State::Connected;
    emit connected();
}

void TCustomWinSocket::relayRead() {
    if (receiving_)
        return;
    const QPointer<TCustomWinSocket> alive(this);
    if (readDepth_ == 0)
        takenDuringRead_ = false;
    ++readDepth_;
    emit readyRead();
    if (!alive || --readDepth_ > 0)
        return;
    for (const QPointer<QSslSocket>& link : std::exchange(retired_, {}))
        if (link)
            link->deleteLater();
    recheckAfterRead();
}

void TCustomWinSocket::recheckAfterRead() {
    // Qt emits no readyRead while one of its readyRead handlers runs, and a TLS socket decrypts
    // into its buffer while a send is flushed from there: such bytes would wait for the next
    // packet, which may never come. A handler that left the bytes where they were has chosen to;
    // it is not asked again until more arrive.
    if (!Connected() || recheckQueued_ || !takenDuringRead_ ||
        (link_->bytesAvailable() == 0 && link_->encryptedBytesAvailable() == 0))
        return;
    recheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            recheckQueued_ = false;
            if (!Connected() || readDepth_ > 0)
                return;
            decryptWaiting();
            if (Connected() && link_->bytesAvailable() > 0)
                net::guarded("TCustomWinSocket read", [this] { relayRead(); });
        },
        Qt::QueuedConnection);
}

void TCustomWinSocket::startTls(const net::TlsSettings& settings) {
    if (!Connected() || handshaking_ || link_->isEncrypted())
        return;
    if (!QSslSocket::supportsSsl()) {
        // No TLS library to load: say so now rather than let the handshake's deadline pass.
        release();
        throw ESocketError::notSecured(SecureFailure::HandshakeFailed,
                                       QStringLiteral("TLS is not available here"));
    }
    const net::Trust trust = net::trustFor(settings.caFile);
    caFileProblem_ = trust.problem;
    systemAfterwards_ = trust.systemAfterwards;
    givenAuthorities_ = trust.authorities;
    peerName_ = settings.peerName;
    link_->setSslConfiguration(tlsConfiguration(trust));
    // Also the name sent as SNI.
    link_->setPeerVerifyName(settings.peerName);
    verifyErrors_.clear();
    handshaking_ = true;
    link_->startClientEncryption();
}

void TCustomWinSocket::verifyFurther(const QList<QSslError>& errors) {
    verifyErrors_ = errors;
    if (!link_ || !systemAfterwards_ || !net::onlyIssuerUnknown(errors))
        return; // refused as it stands
    // The handshake has proved the server holds the key of the chain's first certificate; what
    // is left is whether the system's authorities vouch for the chain and the name.
    const QList<QSslError> again =
        net::verifiedBySystem(link_->peerCertificateChain(), peerName_, givenAuthorities_);
    if (!again.isEmpty()) {
        verifyErrors_ = again;
        return;
    }
    verifyErrors_.clear();
    link_->ignoreSslErrors(errors);
}

void TCustomWinSocket::onSocketError() {
    if (!Connected())
        return;
    const QAbstractSocket::SocketError error = link_->error();
    if (!verifyErrors_.isEmpty()) {
        QString reason = verifyReason(verifyErrors_);
        if (!caFileProblem_.isEmpty())
            reason += QStringLiteral(" (%1)").arg(caFileProblem_);
        fail(ESocketError::notSecured(SecureFailure::Untrusted, reason));
    } else if (handshaking_) {
        fail(ESocketError::notSecured(SecureFailure::HandshakeFailed, link_->errorString()));
    } else if (error == QAbstractSocket::RemoteHostClosedError) {
        if (probe_ != native::kNoHandle && native::endedWithReset(probe_)) {
            fail(ESocketError::asynchronous(wsa::ConnectionReset));
            return;
        }
        release();
        emit closedByPeer();
    } else if (error == QAbstractSocket::SocketTimeoutError) {
        fail(ESocketError::asynchronous(wsa::TimedOut));
    } else {
        // Qt keeps no system error number for a connection that breaks once made.
        fail(ESocketError::asynchronous(wsa::ConnectionReset));
    }
}

void TCustomWinSocket::closeDelivering() {
    if (!Connected()) {
        release();
        return;
    }
    QSslSocket* link = link_;
    link->disconnect(this);
    link_ = nullptr;
    release(); // closes the second handle: the background close owns the connection alone
    net::LingeringClose::start(link);
}

void TCustomWinSocket::expectReply() {
    if (Connected())
        replyDeadline_.start(replyTimeoutLimitMs_ > 0 ? std::min(replyTimeoutMs_, replyTimeoutLimitMs_)
                                                      : replyTimeoutMs_);
}

void TCustomWinSocket::replyArrived() {
    replyDeadline_.stop();
}

void TCustomWinSocket::onReplyDeadline() {
    if (!Connected())
        return;
    if (handshaking_)
        fail(ESocketError::notSecured(SecureFailure::HandshakeFailed,
                                      QStringLiteral("The server did not answer the handshake in time")));
    else
        fail(ESocketError::asynchronous(wsa::TimedOut));
}

void TCustomWinSocket::fail(const ESocketError& error) {
    release();
    emit failed(error);
}

void TCustomWinSocket::release() {
    replyDeadline_.stop();
    writable_.setEnabled(false);
#ifdef _WIN32
    exception_.setEnabled(false);
#endif
    if (connecting_ != native::kNoHandle)
        native::close(connecting_);
    connecting_ = native::kNoHandle;
    if (probe_ != native::kNoHandle)
        native::close(probe_);
    probe_ = native::kNoHandle;
    if (link_) {
        // It may be in the middle of emitting the signal that brought us here.
        link_->disconnect(this);
        link_->abort();
        if (readDepth_ > 0)
            retired_ << link_;
        else
            link_->deleteLater();
        link_ = nullptr;
    }
    state_ = State::Closed;
    handshaking_ = false;
    verifyErrors_.clear();
    systemAfterwards_ = false;
    givenAuthorities_.clear();
    peerName_.clear();
    remote_.clear();
}

} // namespace plsr
