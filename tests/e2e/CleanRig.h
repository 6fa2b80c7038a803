#pragma once
// A clean session with the window double in place of the main window: everything of a clean but
// the widgets.

#include "clean/WindowDouble.h"
#include "session/CleanSession.h"
#include "support/InstantClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace plsr::test {

struct CleanRig {
    CleanState state;
    WindowDouble window;
    CleanSession session{state, window};
    CleanEngine& engine = session.engine();
    TClientSocket& socket = session.socket();
    CleanConnection& connection = session.connection();

    // The waits between sessions, where instantWaits() made them take no time.
    InstantClock::Record waits;

    CleanRig(const QString& account, const QString& password, quint16 port, bool confirm = true) {
        state.POPPort = port;
        window.account = account;
        window.password = password;
        window.confirm = confirm;
    }

    void instantWaits() { session.setClock(std::make_unique<InstantClock>(waits)); }

    // Presses the button and lets the event loop run until the button is back.
    bool clean(int timeoutMs = 60000) {
        session.start();
        return waitForButton(timeoutMs);
    }
    // The same for a request of the test's own (another credential, another plan).
    bool cleanWith(const CleanRequest& request, int timeoutMs = 60000) {
        session.start(request);
        return waitForButton(timeoutMs);
    }

    // Lets the event loop run until the button is back (a clean started by the test ended).
    bool waitForButton(int timeoutMs = 60000) {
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
