#pragma once
// An engine wired to the window double and the fake connection, with a clean already started
// for bob@mailhost and connected, so that a test only plays the server's side.

#include "clean/CleanEngine.h"
#include "clean/FakeConnection.h"
#include "clean/WindowDouble.h"

namespace plsr::test {

struct CleanFixture {
    CleanState state;
    WindowDouble window;
    FakeConnection connection;
    CleanEngine engine{state, window, connection};

    explicit CleanFixture(bool confirm = true) {
        state.POPPort = 110;
        state.Security = SecurityMode::None; // the plain dialogue; the TLS steps have tests of their own
        window.account = QStringLiteral("bob@mailhost");
        window.password = QStringLiteral(" secret ");
        window.confirm = confirm;
    }

    // Presses the button and lets the fake connection connect.
    void startConnected() {
        engine.btnCleanClick();
        connection.isConnected = true;
        engine.wsSockConnect();
    }

    void serverSays(const QByteArray& bytes) {
        connection.incoming += bytes;
        engine.wsSockRead();
    }

    // The connection's last fate: "open", "close" (at once, no QUIT) or "deactivate" (after QUIT).
    QString connectionEnd() const {
        for (qsizetype i = connection.log.size() - 1; i >= 0; --i) {
            const QString& e = connection.log[i];
            if (e == QLatin1String("close") || e == QLatin1String("deactivate"))
                return e;
        }
        return QStringLiteral("open");
    }
};

// A regular dialogue up to the STAT command.
inline QByteArrayList loginReplies() {
    return {"+OK POP3 ready\r\n", "-ERR Unknown command.\r\n", "+OK\r\n", "+OK Logged in.\r\n"};
}

} // namespace plsr::test
