#pragma once
// The cleaning engine on the real socket component, with the window double in place of the main
// window: everything of a clean but the widgets.

#include "SocketConnection.h"
#include "clean/CleanEngine.h"
#include "clean/WindowDouble.h"

#include <QObject>
#include <QTest>

namespace plsr::test {

struct CleanRig {
    QObject context;
    TClientSocket socket;
    SocketConnection connection{socket};
    CleanState state;
    WindowDouble window;
    CleanEngine engine{state, window, connection};

    CleanRig(const QString& account, const QString& password, quint16 port, bool confirm = true) {
        SocketConnection::route(socket, engine, &context);
        state.POPPort = port;
        window.account = account;
        window.password = password;
        window.confirm = confirm;
    }

    // Presses the button and lets the event loop run until the button is back.
    bool clean(int timeoutMs = 60000) {
        engine.btnCleanClick();
        if (!QTest::qWaitFor([&] { return window.cleanEnabled; }, timeoutMs))
            return false;
        // Let a QUIT sent just now reach the server before the test looks at the mailbox.
        QTest::qWait(50);
        return true;
    }
};

} // namespace plsr::test
