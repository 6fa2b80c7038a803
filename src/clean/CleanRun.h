#pragma once
// What the parts of the engine share during one clean: the state, the window, the connection,
// the reply buffer, and whether a clean is still the same one. Message boxes run a nested event
// loop in which the server may close the connection or a failure may end the clean; a step that
// showed a box asks isCurrent() afterwards and goes no further when the clean it belonged to is over.

#include "clean/CleanConnection.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "clean/ReplyFramer.h"

#include <QByteArray>

namespace plsr {

class CleanRun {
public:
    using Ticket = quint64;

    CleanRun(CleanState& st, CleanWindow& win, CleanConnection& conn)
        : state(st), window(win), connection(conn) {}

    CleanState& state;
    CleanWindow& window;
    CleanConnection& connection;
    ReplyFramer framer;
    qint32 refusedDeletions = 0;

    // A new clean starts: forget what an earlier connection left behind.
    void begin();
    // The clean is over, whichever way it ended; a step waiting on a box goes no further.
    void finish();
    bool running() const { return running_; }

    Ticket ticket() const { return generation_; }
    bool isCurrent(Ticket t) const { return t == generation_; }

    // Sends a command and arms the reply deadline.
    void send(const QByteArray& command);

private:
    bool running_ = false;
    Ticket generation_ = 0;
};

} // namespace plsr
