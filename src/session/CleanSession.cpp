#include "session/CleanSession.h"

#include "clean/ChooseServer.h"
#include "clean/WindowRequest.h"
#include "platform/core/SocketError.h"
#include "platform/core/TextRules.h"
#include "session/SecondsTimer.h"

#include <QPointer>
#include <QTimer>

namespace plsr {

CleanSession::CleanSession(CleanState& state, CleanWindow& window, QObject* parent)
    : QObject(parent), state_(state), window_(window), socket_(new TClientSocket(this)),
      ahead_(new TClientSocket(this)), connection_(*socket_, *ahead_), engine_(state, window_, connection_),
      clock_(std::make_unique<SecondsTimer>()) {
    window_.onProgress = [this](const QString& status, qint32 done, qint32 total) {
        emit progress(status, done, total);
    };
    window_.onSessionEnded = [this](const CleanOutcome& outcome) { sessionEnded(outcome); };
    window_.holds = [this](const CleanOutcome& outcome) {
        return renewsToken(outcome) || rounds_.holds(outcome);
    };
    window_.follows = [this](const CleanOutcome& ifConfirmed) { return rounds_.followsAtOnce(ifConfirmed); };
    connection_.onAdopted = [this] {
        replayDue_ = true;
        QTimer::singleShot(0, this, [this] { replayAdopted(); });
    };
    connectEvents(socket_);
    connectEvents(ahead_);
}

void CleanSession::connectEvents(TClientSocket* socket) {
    socket->setObjectName(QStringLiteral("wsSock"));
    connect(socket, &TClientSocket::onLookup, this,
            [this, socket] { route(socket, &CleanEngine::wsSockLookup); });
    connect(socket, &TClientSocket::onConnecting, this,
            [this, socket] { route(socket, &CleanEngine::wsSockConnecting); });
    connect(socket, &TClientSocket::onConnect, this, [this, socket] {
        if (!connection_.isCurrent(socket))
            return connection_.aheadConnected();
        route(socket, &CleanEngine::wsSockConnect);
    });
    connect(socket, &TClientSocket::onRead, this,
            [this, socket] { route(socket, &CleanEngine::wsSockRead); });
    connect(socket, &TClientSocket::onSecured, this,
            [this, socket] { route(socket, &CleanEngine::wsSockSecured); });
    connect(socket, &TClientSocket::onDisconnect, this,
            [this, socket] { route(socket, &CleanEngine::wsSockDisconnect); });
    connect(socket, &TClientSocket::onError, this, [this, socket](const ESocketError& error) {
        if (!abandoned_ && !replayDue_ && connection_.isCurrent(socket))
            engine_.wsSockError(error);
    });
}

CleanSession::~CleanSession() {
    // The components go before the engine they talk to; they close quietly, without an event.
    abandoned_ = true;
    delete socket_;
    delete ahead_;
}

template <typename Entry> void CleanSession::route(const QObject* from, Entry entry) {
    // An early connection says nothing to the engine until a session takes it over; once taken,
    // what it said meanwhile is replayed.
    if (!abandoned_ && !replayDue_ && connection_.isCurrent(from))
        (engine_.*entry)();
}

void CleanSession::replayAdopted() {
    if (!replayDue_)
        return;
    replayDue_ = false;
    if (abandoned_)
        return;
    TClientSocket& socket = connection_.socket();
    if (!socket.Active()) {
        // The server closed it while it waited (a short login timeout): a new one, as without it.
        connection_.open();
        return;
    }
    engine_.wsSockLookup();
    if (!socket.Socket()->isOpen())
        return; // still looking up: the rest comes as for any connection
    engine_.wsSockConnecting();
    if (!socket.Socket()->Connected())
        return;
    engine_.wsSockConnect();
    if (socket.Socket()->isSecured())
        engine_.wsSockSecured();
    engine_.wsSockRead(); // the greeting that waited, if it came
}

void CleanSession::start(const CleanRequest& request) {
    if (nextDue_ || lookup_.underWay())
        return; // a clean is under way between two of its sessions, or before its first
    abandoned_ = false;
    lookup_.settle(
        request, *connection_.socket().resolver(),
        [this](const QString& domain) {
            window_.setCleanEnabled(false);
            window_.showStatus(QStringLiteral("Looking up the POP3 server of ") + domain);
        },
        [this](const CleanRequest& settled) { startSettled(settled); });
}

void CleanSession::startSettled(const CleanRequest& request) {
    abandoned_ = false;
    tokenRenewed_ = false;
    rounds_.begin(request);
    window_.countFrom(0);
    engine_.start(request);
}

void CleanSession::start() {
    start(windowRequest(state_, window_));
}

bool CleanSession::renewsToken(const CleanOutcome& outcome) const {
    return outcome.end == CleanEnd::TokenRefused && !tokenRenewed_ && rounds_.request().renewCredential;
}

void CleanSession::renewThenRetry(const CleanOutcome& refused) {
    tokenRenewed_ = true;
    nextDue_ = true; // between two sessions of the clean, as while a later login waits
    const quint64 due = ++nextSession_;
    // A renewal may take a browser and minutes; the session may be gone by its answer.
    const QPointer<CleanSession> self(this);
    rounds_.request().renewCredential([self, due, refused](bool renewed) {
        if (!self || due != self->nextSession_)
            return;
        if (renewed)
            return self->startNextLater();
        (void)self->rounds_.after(refused);
        self->finish(refused.boxText);
    });
}

void CleanSession::sessionEnded(const CleanOutcome& outcome) {
    if (renewsToken(outcome)) {
        connection_.dropAhead();
        return renewThenRetry(outcome);
    }
    switch (rounds_.after(outcome)) {
    case CleanRounds::Next::End:
        connection_.dropAhead();
        return finish();
    case CleanRounds::Next::Wait:
        connection_.dropAhead(); // a server that limits logins would close it meanwhile
        return waitThenStartNext(rounds_.waitSeconds());
    case CleanRounds::Next::Session:
        return startNextLater();
    }
}

void CleanSession::waitThenStartNext(qint32 seconds) {
    nextDue_ = true;
    const quint64 due = ++nextSession_;
    clock_->wait(
        seconds,
        [this](qint32 left) {
            window_.showStatus(QStringLiteral("Waiting ") + intToStr(left) +
                               QStringLiteral(" s before logging in again"));
        },
        [this, due] {
            if (due == nextSession_)
                startNextLater();
        });
}

void CleanSession::startNextLater() {
    // The ending session is still on the stack (the engine's handler, the socket's event).
    nextDue_ = true;
    const quint64 due = ++nextSession_;
    QTimer::singleShot(0, this, [this, due] {
        if (due == nextSession_)
            startNext();
    });
}

void CleanSession::startNext() {
    nextDue_ = false;
    if (abandoned_) {
        connection_.dropAhead();
        return;
    }
    window_.countFrom(rounds_.answeredBefore());
    engine_.start(rounds_.request());
}

void CleanSession::finish(const QString& held) {
    clock_->stop();
    nextDue_ = false;
    ++nextSession_;
    window_.countFrom(0);
    CleanOutcome outcome = rounds_.outcome();
    const BoxText* box = rounds_.box();
    if (box == &box::MessagesKept) {
        const CleanRequest& first = rounds_.request();
        const QStringList more = keptMessagesLines(first.server ? &*first.server : nullptr, first.download,
                                                   window_.downloadSwitch());
        if (!more.isEmpty())
            outcome.boxText += u'\n' + more.join(u'\n');
    }
    if (box || !held.isEmpty()) {
        // The session ended without its box and kept the button: the rounds' box, or the one held
        // for a retry, then as any ending.
        if (box && box->type == BoxType::Information)
            window_.showInformation(outcome.boxText);
        else
            window_.showError(box ? outcome.boxText : held);
        window_.setCleanEnabled(true);
        window_.showProgress(0, 0);
        if (box)
            window_.clearStatus(); // a held refusal keeps the server's reply in view, as when shown at once
    }
    window_.tellEnded(outcome);
    emit ended(outcome);
}

void CleanSession::abandon() {
    if (lookup_.underWay()) {
        // Nothing was sent yet: the clean ends as it stands.
        lookup_.cancel();
        abandoned_ = true;
        connection_.dropAhead();
        window_.setCleanEnabled(true);
        window_.clearStatus();
        CleanOutcome outcome;
        outcome.end = CleanEnd::Abandoned;
        window_.tellEnded(outcome);
        emit ended(outcome);
        return;
    }
    engine_.abandon(); // a clean under way ends as Abandoned, through its one way out
    abandoned_ = true;
    replayDue_ = false;
    connection_.abort();
    if (nextDue_) {
        // Between two sessions no clean is under way, but the front end still waits for its end.
        rounds_.abandonBetween();
        window_.setCleanEnabled(true);
        window_.showProgress(0, 0);
        finish();
    }
}

} // namespace plsr
