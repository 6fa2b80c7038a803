#pragma once
// The cleaning engine on the real socket component, with the window double in place of the main
// window: everything of a clean but the widgets.

#include "SocketConnection.h"
#include "clean/CleanEngine.h"
#include "clean/WindowDouble.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <QTimer>

namespace plsr::test {

struct CleanRig {
    QObject context;
    TClientSocket socket;
    SocketConnection connection{socket};
    CleanState state;
    WindowDouble window;
    CleanEngine engine{state, window, connection};

    CleanRig(const QString& account, const QString& password, quint16 port, bool confirm = true) {
        QObject::connect(&socket, &TClientSocket::onLookup, &context, [this] { engine.wsSockLookup(); });
        QObject::connect(&socket, &TClientSocket::onConnecting, &context,
                         [this] { engine.wsSockConnecting(); });
        QObject::connect(&socket, &TClientSocket::onConnect, &context, [this] { engine.wsSockConnect(); });
        QObject::connect(&socket, &TClientSocket::onRead, &context, [this] { engine.wsSockRead(); });
        QObject::connect(&socket, &TClientSocket::onDisconnect, &context,
                         [this] { engine.wsSockDisconnect(); });
        QObject::connect(&socket, &TClientSocket::onError, &context,
                         [this](const ESocketError& error) { engine.wsSockError(error); });
        state.POPPort = port;
        window.account = account;
        window.password = password;
        window.confirm = confirm;
    }

    // Presses the button and lets the event loop run until the button is back.
    bool clean(int timeoutMs = 60000) {
        engine.btnCleanClick();
        // Not QTest::qWaitFor: it sleeps 10 ms between looks, which would time the test, not the
        // clean. This waits for events and looks after each batch.
        QTimer wakeUp;
        wakeUp.start(100);
        QElapsedTimer elapsed;
        elapsed.start();
        while (!window.cleanEnabled) {
            if (elapsed.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Let a QUIT sent just now reach the server before the test looks at the mailbox.
        QTest::qWait(50);
        return true;
    }
};

} // namespace plsr::test
