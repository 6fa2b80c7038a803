#pragma once
// One front end's way to run cleans: the socket component, the connection the engine talks to,
// and the engine itself, for a given state and window, with every event of the component routed
// to the engine. Nothing here draws: the window, the command-line program, the end-to-end tests
// and the benchmarks each bring their own CleanWindow. A listener (a loop over several cleans)
// follows a clean by the signals, without a window of its own.

#include "clean/CleanEngine.h"
#include "clean/CleanOutcome.h"
#include "clean/CleanRequest.h"
#include "clean/CleanRounds.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "platform/net/ClientSocket.h"
#include "session/ServerLookup.h"
#include "session/SessionWindow.h"
#include "session/SocketConnection.h"
#include "session/WaitClock.h"

#include <QObject>
#include <memory>

namespace plsr {

class CleanSession : public QObject {
    Q_OBJECT
public:
    CleanSession(CleanState& state, CleanWindow& window, QObject* parent = nullptr);
    ~CleanSession() override;

    CleanEngine& engine() { return engine_; }
    // The component: its resolver, its deadlines, its name for the window ("wsSock"). A session
    // that follows another at once (a check) may run on a second one, made ready meanwhile with
    // the first one's settings.
    TClientSocket& socket() { return connection_.socket(); }
    CleanConnection& connection() { return connection_; }
    // What the waits between sessions run on (a login refused as busy is tried again later): a
    // timer unless a test gives its own.
    void setClock(std::unique_ptr<WaitClock> clock) { clock_ = std::move(clock); }

    // A clean starts for what the front end asks (or is refused, with its box), once its server is
    // settled (ServerLookup.h). Unless the
    // request says Rounds=off it may run several sessions (CleanRounds.h), one after another on
    // this socket, and a session whose token was refused runs once more after the request's
    // renewCredential gave a fresh one; the window and the listeners hear of one clean.
    void start(const CleanRequest& request);
    // Presses the button: start() with the request the window's fields give.
    void start();
    // The front end gives up (window closed, program interrupted): the connection closes at
    // once, without QUIT, so that the server keeps every message, and no later event of this
    // connection reaches the engine.
    void abandon();

signals:
    // The status line's text and the DELE replies received of total, whenever one of them
    // changes (total 0: no deletion under way).
    void progress(const QString& status, qint32 done, qint32 total);
    // The clean has ended, whichever way, after its last session; the window has been told first.
    void ended(const plsr::CleanOutcome& outcome);

private:
    void startSettled(const CleanRequest& request);
    // Runs an event of the component unless the session was abandoned.
    template <typename Entry> void route(const QObject* from, Entry entry);
    void connectEvents(TClientSocket* socket);
    // The next session took over the early connection: the engine hears what a new one brings.
    void replayAdopted();
    void sessionEnded(const CleanOutcome& outcome);
    // A refused token is renewed once per clean, if the request can renew it, and the same
    // session tried again: its box waits until then.
    bool renewsToken(const CleanOutcome& outcome) const;
    void renewThenRetry(const CleanOutcome& refused);
    // Starts the next session once the ending one has returned to the event loop.
    void startNext();
    void startNextLater();
    // Waits before the next session, counting down in the status line.
    void waitThenStartNext(qint32 seconds);
    // The clean is over: the rounds' box, if theirs, then the window and the listeners.
    // `held`: the box of a session's ending that waited for a retry that did not come.
    void finish(const QString& held = QString());

    CleanState& state_;
    SessionWindow window_;
    TClientSocket* socket_;
    TClientSocket* ahead_;
    SocketConnection connection_;
    // From the takeover of an early connection until its events are replayed: whatever the
    // server did with it meanwhile is judged there.
    bool replayDue_ = false;
    CleanEngine engine_;
    bool abandoned_ = false;
    ServerLookup lookup_;
    CleanRounds rounds_;
    std::unique_ptr<WaitClock> clock_;
    quint64 nextSession_ = 0; // changes when a next session is due, and when it is not any more
    bool nextDue_ = false;
    bool tokenRenewed_ = false; // this clean has used its one renewal
};

} // namespace plsr
