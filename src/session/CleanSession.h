#pragma once
// One front end's way to run cleans: the socket component, the connection the engine talks to,
// and the engine itself, for a given state and window, with every event of the component routed
// to the engine. Nothing here draws: the window, the command-line program, the end-to-end tests
// and the benchmarks each bring their own CleanWindow.

#include "clean/CleanEngine.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "platform/net/ClientSocket.h"
#include "session/SocketConnection.h"

#include <QObject>

namespace plsr {

class CleanSession : public QObject {
    Q_OBJECT
public:
    CleanSession(CleanState& state, CleanWindow& window, QObject* parent = nullptr);
    ~CleanSession() override;

    CleanEngine& engine() { return engine_; }
    // The component: its resolver, its deadlines, its name for the window ("wsSock").
    TClientSocket& socket() { return *socket_; }
    CleanConnection& connection() { return connection_; }

    // Presses the button: a clean starts (or is refused, with its box).
    void start();
    // The front end gives up (window closed, program interrupted): the connection closes at
    // once, without QUIT, so that the server keeps every message, and no later event of this
    // connection reaches the engine.
    void abandon();

private:
    // Runs an event of the component unless the session was abandoned.
    template <typename Entry> void route(Entry entry);

    TClientSocket* socket_;
    SocketConnection connection_;
    CleanEngine engine_;
    bool abandoned_ = false;
};

} // namespace plsr
