// bench_dovecot [messages] [--delete]
// Starts the tests' Dovecot, writes a mailbox of N messages (default 100000), logs in and asks
// STAT; with --delete it also sends DELE for every message, one waiting for the other as the
// program does, then QUIT, and checks that the Maildir is empty. Prints each phase's time.

#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <cstdio>
#include <cstring>

using plsr::test::DovecotServer;

namespace {

QByteArray readLine(QTcpSocket& s) {
    while (!s.canReadLine() && s.waitForReadyRead(60000)) {
    }
    return s.readLine();
}

QByteArray command(QTcpSocket& s, const QByteArray& line) {
    s.write(line + "\r\n");
    return readLine(s);
}

void report(const char* phase, QElapsedTimer& timer) {
    std::printf("%-28s %9.1f ms\n", phase, double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
}

int fail(const char* what, const QByteArray& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool remove = argc > 2 && std::strcmp(argv[2], "--delete") == 0;

    QElapsedTimer timer;
    timer.start();
    DovecotServer server;
    if (!server.start())
        return fail("start", server.errorString().toLocal8Bit());
    report("start (until it greets)", timer);
    if (!server.addUser(QStringLiteral("bench"), QStringLiteral("secret")) ||
        !server.addMessages(QStringLiteral("bench"), messages))
        return fail("mailbox", server.errorString().toLocal8Bit());
    report("write messages", timer);

    QTcpSocket pop;
    pop.connectToHost(QHostAddress(server.host()), server.port());
    readLine(pop);
    command(pop, "USER bench");
    const QByteArray loggedIn = command(pop, "PASS secret");
    if (!loggedIn.startsWith("+OK"))
        return fail("login", loggedIn);
    report("login", timer);
    const QByteArray stat = command(pop, "STAT");
    report("STAT (first, indexes)", timer);
    std::printf("  %s", stat.constData());
    if (remove) {
        for (int n = 1; n <= messages; ++n) {
            const QByteArray reply = command(pop, "DELE " + QByteArray::number(n));
            if (!reply.startsWith("+OK"))
                return fail("DELE", reply);
        }
        report("DELE every message", timer);
        std::printf("  %s", command(pop, "QUIT").constData());
        pop.waitForDisconnected(60000);
        report("QUIT (removes them)", timer);
        std::printf("  messages left: %d\n", server.messageCount(QStringLiteral("bench")));
    }
    server.stop();
    report("stop", timer);
    return 0;
}
