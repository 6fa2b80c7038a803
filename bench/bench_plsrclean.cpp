// bench_plsrclean [messages]
// Empties a mailbox of N messages (default 100000) on a private Dovecot with the real plsr-clean
// on a pseudo-terminal, as from an SSH session, and prints how long it took and how often the
// progress bar was redrawn (it should stay near ten times a second whatever N).

#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plsr::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;

    DovecotServer server;
    if (!server.start() || !server.addUser(QStringLiteral("bench"), QStringLiteral("secret")) ||
        !server.addMessages(QStringLiteral("bench"), messages)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    QTemporaryDir dir;
    QFile pw(dir.filePath(QStringLiteral("pw")));
    if (!pw.open(QIODevice::WriteOnly) || pw.write("secret\n") != 7)
        return 2;
    pw.close();

    QList<QByteArray> words{PLSR_CLEAN_BINARY, "--yes",
                            "--security",      "none",
                            "--password-file", pw.fileName().toUtf8(),
                            "--port",          QByteArray::number(server.port()),
                            "bench@127.0.0.1"};
    std::vector<char*> args;
    for (QByteArray& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    QByteArray seen;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 1000) < 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, n);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    const qint64 ms = timer.elapsed();
    ::close(master);

    const qsizetype redraws = seen.count("\r[");
    std::printf(
        "%d messages: exit %d in %.2f s (%.1f us per message); bar redrawn %lld times (%.1f a second); "
        "%d left on the server\n",
        messages, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, double(ms) / 1000, double(ms) * 1000 / messages,
        static_cast<long long>(redraws), double(redraws) * 1000 / double(ms > 0 ? ms : 1),
        server.messageCount(QStringLiteral("bench")));
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? 0 : 1;
}
