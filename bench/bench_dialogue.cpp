// bench_dialogue [messages] [bytes-per-read]
// Runs the whole dialogue for a mailbox of N messages (default 100000) against a window and a
// connection that keep no record, with the server's replies arriving in reads of the given size
// (default: one reply per read), and prints the time per message. A read must not hold more than
// one reply: the dialogue takes a line that came before its command as an unexpected reply. Run
// under `valgrind --tool=callgrind` for instruction counts that do not depend on the machine's load.

#include "HeadlessWindow.h"
#include "clean/CleanEngine.h"
#include "support/FakeConnection.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <cstdio>

using namespace plsr;
using namespace plsr::bench;

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int chunk = argc > 2 ? std::atoi(argv[2]) : 0;

    CleanState state;
    HeadlessWindow window;
    test::FakeConnection connection;
    connection.keepRecord = false;
    CleanEngine engine(state, window, connection);
    connection.routeTo(engine);
    state.POPPort = 110;
    // The plain one-at-a-time dialogue, whose replies can be scripted in full beforehand.
    state.Security = SecurityMode::None;
    state.Pipelining = PipeliningMode::Off;
    window.account = QStringLiteral("bob@mailhost");
    window.password = QStringLiteral("secret");
    engine.btnCleanClick();
    connection.accept();

    QByteArrayList replies{"+OK POP3 ready\r\n", "-ERR Unknown command.\r\n", "+OK\r\n", "+OK Logged in.\r\n"};
    replies << "+OK " + QByteArray::number(messages) + " " + QByteArray::number(qint64(messages) * 1000) +
                   "\r\n";
    for (int i = 0; i < messages; ++i)
        replies << "+OK Marked to be deleted.\r\n";
    replies << "+OK Logging out.\r\n";
    const auto serverSays = [&](const QByteArray& bytes) { connection.serverSays(bytes); };

    QElapsedTimer timer;
    timer.start();
    if (chunk <= 0) {
        for (const QByteArray& r : replies)
            serverSays(r);
    } else {
        const QByteArray stream = replies.join();
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            serverSays(stream.mid(at, chunk));
    }
    const qint64 ns = timer.nsecsElapsed();

    const bool done = window.boxes == QStringList{QStringLiteral("information All message(s) have been deleted.")};
    std::printf("%d messages, %s: %.3f s in all, %.0f ns per message, %lld commands, QUIT accepted: %s\n",
                messages,
                chunk > 0 ? qPrintable(QStringLiteral("%1-byte reads").arg(chunk)) : "one reply per read",
                double(ns) / 1e9, double(ns) / messages, static_cast<long long>(connection.commandsSent),
                done ? "yes" : "NO");
    return done ? 0 : 1;
}
