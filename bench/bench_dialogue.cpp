// bench_dialogue [messages] [bytes-per-read]
// Runs the whole dialogue for a mailbox of N messages (default 100000) against the test doubles,
// with the server's replies arriving in reads of the given size (default: one reply per read),
// and prints the time per message. A read must not hold more than one reply: the dialogue takes
// a line that came before its command as an unexpected reply. Run under `valgrind --tool=callgrind` for
// instruction counts that do not depend on the machine's load.

#include "clean/CleanFixture.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace plsr;
using namespace plsr::test;

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int chunk = argc > 2 ? std::atoi(argv[2]) : 0;

    CleanFixture f(false);
    f.startConnected();
    QByteArrayList replies = loginReplies();
    replies << "+OK " + QByteArray::number(messages) + " " + QByteArray::number(qint64(messages) * 1000) +
                   "\r\n";
    for (int i = 0; i < messages; ++i)
        replies << "+OK Marked to be deleted.\r\n";
    replies << QuitAccepted;

    QElapsedTimer timer;
    timer.start();
    if (chunk <= 0) {
        for (const QByteArray& r : replies)
            f.serverSays(r);
    } else {
        const QByteArray stream = replies.join();
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            f.serverSays(stream.mid(at, chunk));
    }
    const qint64 ns = timer.nsecsElapsed();

    const bool done = f.window.boxes == QStringList{"information All message(s) have been deleted."};
    std::printf("%d messages, %s: %.3f s in all, %.0f ns per message, QUIT accepted: %s\n", messages,
                chunk > 0 ? qPrintable(QStringLiteral("%1-byte reads").arg(chunk)) : "one reply per read",
                double(ns) / 1e9, double(ns) / messages, done ? "yes" : "NO");
    return done ? 0 : 1;
}
