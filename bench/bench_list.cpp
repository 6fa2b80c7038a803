// bench_list [messages ...]
// For each size (default 10000 and 100000), on a private Dovecot: reads the list of messages of a
// mailbox of that many (UIDL, LIST, TOP n 0 for each, pipelined) through a clean session that then
// chooses none, and empties a mailbox of the same size with the pipelined clean; prints both
// times, their ratio, and how much the resident memory grew while the list was held, in all and
// per message.

#include "e2e/ChosenRig.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

using namespace plsr;
using namespace plsr::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::atoi(argv[i]);
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    for (const int messages : sizes) {
        const QString listed = QStringLiteral("listed%1").arg(messages);
        const QString cleaned = QStringLiteral("cleaned%1").arg(messages);
        for (const QString& user : {listed, cleaned}) {
            if (!server.addUser(user, QStringLiteral("secret")) || !server.addMessages(user, messages)) {
                std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
                return 2;
            }
        }

        ChosenRig list(listed, QStringLiteral("secret"), server.port(), SecurityMode::None);
        qint64 rssGrowth = 0;
        const qint64 rssBefore = residentBytes();
        list.window.choose = [&](const MessageList&) {
            rssGrowth = residentBytes() - rssBefore;
            return std::optional<MessageSet>();
        };
        QElapsedTimer timer;
        timer.start();
        if (!list.clean(30 * 60 * 1000) || list.window.listed.size() != std::size_t(messages) ||
            !list.window.listed.back().headerRead) {
            std::fprintf(stderr, "the list of %d was not read: %s\n", messages,
                         qPrintable(list.window.boxes.join(QLatin1String("; "))));
            return 1;
        }
        const double listSeconds = double(timer.elapsed()) / 1000;
        (void)server.waitForSessionsToEnd();

        CleanRig clean(cleaned + QStringLiteral("@127.0.0.1"), QStringLiteral("secret"), server.port(), false);
        clean.state.Security = SecurityMode::None;
        timer.restart();
        if (!clean.clean(30 * 60 * 1000) || clean.window.boxes != QStringList{"information All message(s) have been deleted."}) {
            std::fprintf(stderr, "the clean of %d did not finish\n", messages);
            return 1;
        }
        const double cleanSeconds = double(timer.elapsed()) / 1000;
        (void)server.waitForSessionsToEnd();

        std::printf("%d messages: list %.2f s, pipelined clean %.2f s, ratio %.2f; memory while the list is held "
                    "+%.1f MB (%.0f bytes per message)\n",
                    messages, listSeconds, cleanSeconds, listSeconds / cleanSeconds, double(rssGrowth) / 1e6,
                    double(rssGrowth) / messages);
        std::fflush(stdout);
    }
    server.stop();
    return 0;
}
