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
    : QObject(parent), state_(state), window_(window), socket_(new TClientSocket(this)), connection_(*socket_),
      engine_(state, window_, connection_), clock_(std::make_unique<SecondsTimer>()) {
    window_.onProgress = [this](const QString& status, qint32 done, qint32 total) {
        emit progress(status, done, total);
    };
    window_.onSessionEnded = [this](const CleanOutcome& outcome) { sessionEnded(outcome); };
    window_.holds = [this](const CleanOutcome& outcome) {
        return renewsToken(outcome) || rounds_.holds(outcome);
    };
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
    if (nextDue_ || lookup_.underWay())
        return; // a clean is under way between two of its sessions, or before its first
    abandoned_ = false;
    lookup_.settle(
        request, *socket_->resolver(),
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
    if (renewsToken(outcome))
        return renewThenRetry(outcome);
    switch (rounds_.after(outcome)) {
    case CleanRounds::Next::End:
        return finish();
    case CleanRounds::Next::Wait:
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
    if (abandoned_)
        return;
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
    socket_->Abort();
    if (nextDue_) {
        // Between two sessions no clean is under way, but the front end still waits for its end.
        rounds_.abandonBetween();
        window_.setCleanEnabled(true);
        window_.showProgress(0, 0);
        finish();
    }
}

} // namespace plsr
