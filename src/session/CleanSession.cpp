#include "session/CleanSession.h"

#include "platform/core/SocketError.h"

namespace plsr {

CleanSession::CleanSession(CleanState& state, CleanWindow& window, QObject* parent)
    : QObject(parent), window_(window), socket_(new TClientSocket(this)), connection_(*socket_),
      engine_(state, window_, connection_) {
    window_.onProgress = [this](const QString& status, qint32 done, qint32 total) {
        emit progress(status, done, total);
    };
    window_.onEnded = [this](const CleanOutcome& outcome) { emit ended(outcome); };
    socket_->setObjectName(QStringLiteral("wsSock"));
    connect(socket_, &TClientSocket::onLookup, this, [this] { route(&CleanEngine::wsSockLookup); });
    connect(socket_, &TClientSocket::onConnecting, this, [this] { route(&CleanEngine::wsSockConnecting); });
    connect(socket_, &TClientSocket::onConnect, this, [this] { route(&CleanEngine::wsSockConnect); });
    connect(socket_, &TClientSocket::onRead, this, [this] { route(&CleanEngine::wsSockRead); });
    connect(socket_, &TClientSocket::onSecured, this, [this] { route(&CleanEngine::wsSockSecured); });
    connect(socket_, &TClientSocket::onDisconnect, this, [this] { route(&CleanEngine::wsSockDisconnect); });
    connect(socket_, &TClientSocket::onError, this, [this](const ESocketError& error) {
        if (!abandoned_)
            engine_.wsSockError(error);
    });
}

CleanSession::~CleanSession() {
    // The component goes before the engine it talks to; it closes quietly, without an event.
    abandoned_ = true;
    delete socket_;
}

template <typename Entry> void CleanSession::route(Entry entry) {
    if (!abandoned_)
        (engine_.*entry)();
}

void CleanSession::start(const CleanRequest& request) {
    abandoned_ = false;
    engine_.start(request);
}

void CleanSession::start() {
    abandoned_ = false;
    engine_.btnCleanClick();
}

void CleanSession::abandon() {
    engine_.abandon(); // a clean under way ends as Abandoned, through its one way out
    abandoned_ = true;
    socket_->Abort();
}

} // namespace plsr
