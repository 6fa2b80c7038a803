// bench_dialogue [messages] [bytes-per-read | pipelined]
// Runs the whole dialogue for a mailbox of N messages (default 100000) against a window and a
// connection that keep no record, with the server's replies arriving in reads of the given size
// (default: one reply per read), and prints the time per message. A read must not hold more than
// one reply: the dialogue takes a line that came before its command as an unexpected reply.
// "pipelined": the server lists PIPELINING and answers every DELE of a write in one read, as a
// fast server on loopback does. Run under `valgrind --tool=callgrind` for instruction counts that
// do not depend on the machine's load.

#include "HeadlessWindow.h"
#include "clean/CleanEngine.h"
#include "support/FakeConnection.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace plsr;
using namespace plsr::bench;

namespace {

// Knows how many replies the commands sent so far are owed, so that the server can answer a
// whole pipelined write at once.
class OwingConnection : public test::FakeConnection {
public:
    qint64 owed = 0;
    void sendText(const QByteArray& bytes) override {
        test::FakeConnection::sendText(bytes);
        if (!isConnected)
            return;
        // memchr from line to line: counting byte by byte would weigh on what is measured.
        const char* const end = bytes.constEnd();
        for (const char* at = bytes.constBegin();
             (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))); ++at)
            ++owed;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool pipelined = argc > 2 && std::strcmp(argv[2], "pipelined") == 0;
    const int chunk = argc > 2 && !pipelined ? std::atoi(argv[2]) : 0;

    CleanState state;
    HeadlessWindow window;
    OwingConnection connection;
    connection.keepRecord = false;
    CleanEngine engine(state, window, connection);
    connection.routeTo(engine);
    state.POPPort = 110;
    // The plain one-at-a-time dialogue, whose replies can be scripted in full beforehand.
    state.Security = SecurityMode::None;
    state.Pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
    window.account = QStringLiteral("bob@mailhost");
    window.password = QStringLiteral("secret");
    engine.btnCleanClick();
    connection.accept();

    QByteArrayList replies{"+OK POP3 ready\r\n", "-ERR Unknown command.\r\n", "+OK\r\n", "+OK Logged in.\r\n"};
    if (pipelined)
        replies << "+OK\r\nPIPELINING\r\n.\r\n";
    replies << "+OK " + QByteArray::number(messages) + " " + QByteArray::number(qint64(messages) * 1000) +
                   "\r\n";
    const QByteArray marked = "+OK Marked to be deleted.\r\n";
    if (!pipelined) {
        for (int i = 0; i < messages; ++i)
            replies << marked;
        replies << "+OK Logging out.\r\n";
    }
    const auto serverSays = [&](const QByteArray& bytes) { connection.serverSays(bytes); };

    QElapsedTimer timer;
    timer.start();
    if (pipelined) {
        for (const QByteArray& r : replies)
            serverSays(r);
        connection.owed -= replies.size() - 1; // each answered one command, but for the greeting
        const QByteArray manyMarked = marked.repeated(messages);
        for (qint64 done = 0; done < messages && connection.owed > 0;) {
            const qint64 now = std::min<qint64>(connection.owed, messages - done);
            connection.owed -= now;
            done += now;
            serverSays(manyMarked.first(now * marked.size()));
        }
        serverSays("+OK Logging out.\r\n");
    } else if (chunk <= 0) {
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
                pipelined   ? "pipelined, a write's replies per read"
                : chunk > 0 ? qPrintable(QStringLiteral("%1-byte reads").arg(chunk))
                            : "one reply per read",
                double(ns) / 1e9, double(ns) / messages, static_cast<long long>(connection.commandsSent),
                done ? "yes" : "NO");
    return done ? 0 : 1;
}
