// bench_clean [messages]
// Empties a mailbox of N messages (default 100000) on a private Dovecot through the engine and
// the real socket component, as the program does (no confirmation box), and prints how long the
// dialogue took from the button to the final box, and how long until the Maildir was empty.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace plsr;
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

    CleanRig rig(QStringLiteral("bench@127.0.0.1"), QStringLiteral("secret"), server.port(), false);
    QElapsedTimer timer;
    timer.start();
    const bool finished = rig.clean(30 * 60 * 1000);
    const qint64 dialogueMs = timer.elapsed();
    if (!finished || rig.window.boxes != QStringList{"information All message(s) have been deleted."}) {
        std::fprintf(stderr, "the clean did not finish: %s\n",
                     qPrintable(rig.window.boxes.join(QLatin1String("; "))));
        return 1;
    }
    while (server.messageCount(QStringLiteral("bench")) != 0)
        QTest::qWait(20);
    const qint64 emptyMs = timer.elapsed();

    std::printf("%d messages: dialogue %.2f s (%.1f us per message), Maildir empty after %.2f s\n", messages,
                double(dialogueMs) / 1000, double(dialogueMs) * 1000 / messages, double(emptyMs) / 1000);
    return 0;
}
