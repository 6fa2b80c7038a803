#pragma once
// An engine wired to the window double and the fake connection, which brings it the component's
// events, with a clean already started for bob@mailhost and connected, so that a test only plays
// the server's side.

#include "clean/CleanEngine.h"
#include "clean/WindowDouble.h"
#include "platform/core/SocketError.h"
#include "support/FakeConnection.h"

#include <QMetaType>

namespace plsr::test {

struct CleanFixture {
    CleanState state;
    WindowDouble window;
    FakeConnection connection;
    CleanEngine engine{state, window, connection};

    explicit CleanFixture(bool confirm = true) {
        connection.routeTo(engine);
        state.POPPort = 110;
        state.Security = SecurityMode::None; // the plain dialogue; the TLS steps have tests of their own
        state.Pipelining = PipeliningMode::Off; // one DELE at a time; pipelining has tests of its own
        window.account = QStringLiteral("bob@mailhost");
        window.password = QStringLiteral(" secret ");
        window.confirm = confirm;
    }

    // Presses the button and lets the fake connection connect.
    void startConnected() {
        engine.btnCleanClick();
        connection.accept();
    }

    void serverSays(const QByteArray& bytes) { connection.serverSays(bytes); }
    // One reply per read, each after the command it answers has gone out.
    void play(const QByteArrayList& replies) {
        for (const QByteArray& r : replies)
            serverSays(r);
    }
    // The server hangs up: normally, or with a socket failure (reset, deadline, ...).
    void serverCloses() { connection.serverCloses(); }
    void connectionFails(int wsaCode) { connection.fails(ESocketError::asynchronous(wsaCode)); }

    // The connection's last fate: "open", "close" (at once) or "deactivate" (what was sent still
    // goes out).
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
inline const QStringList LoginCommands{"HELO bob", "USER bob", "PASS secret", "STAT"};
inline const QByteArray QuitAccepted = "+OK Logging out.\r\n";

} // namespace plsr::test

Q_DECLARE_METATYPE(plsr::CleanEnd)
