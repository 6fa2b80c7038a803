// bench_clean [messages] [none|tls|starttls] [auto|off]
// Empties a mailbox of N messages (default 100000) on a private Dovecot through a clean session,
// as the program does (no confirmation box), and prints how long the dialogue took from the
// button to the final box, the CPU time this process spent meanwhile (the server's is its own),
// and how long until the Maildir was empty. With "tls" or "starttls" the clean goes over TLS
// (POP3S, or STLS on the plain port), verified against a certificate authority made for the run.
// "off" sends one DELE at a time; "auto" (the default) pipelines them, as Dovecot allows.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace plsr;
using namespace plsr::test;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* security = argc > 2 ? argv[2] : "none";
    const bool tls = std::strcmp(security, "none") != 0;
    const bool pipelined = argc <= 3 || std::strcmp(argv[3], "off") != 0;

    QTemporaryDir folder;
    TestCertificates certs;
    DovecotServer server;
    if (tls) {
        if (!certs.make(folder.path())) {
            std::fprintf(stderr, "%s\n", qPrintable(certs.errorString()));
            return 2;
        }
        server.enableTls(certs);
    }
    if (!server.start() || !server.addUser(QStringLiteral("bench"), QStringLiteral("secret")) ||
        !server.addMessages(QStringLiteral("bench"), messages)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }

    const bool implicit = std::strcmp(security, "tls") == 0;
    const QString host = tls ? QString::fromLatin1(TestCertificates::kPopHost) : server.host();
    const quint16 port = implicit ? server.tlsPort() : server.port();
    CleanRig rig(QStringLiteral("bench@%1:%2").arg(host).arg(port), QStringLiteral("secret"), port, false);
    rig.state.Security = implicit ? SecurityMode::Tls : tls ? SecurityMode::StartTls : SecurityMode::None;
    rig.state.CAFile = tls ? certs.caFile() : QString();
    rig.state.Pipelining = pipelined ? PipeliningMode::Auto : PipeliningMode::Off;
    rig.socket.setResolver(TableResolver::loopback({host}));
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    const bool finished = rig.clean(30 * 60 * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 dialogueMs = timer.elapsed();
    if (!finished || rig.window.boxes != QStringList{"information All message(s) have been deleted."}) {
        std::fprintf(stderr, "the clean did not finish: %s\n",
                     qPrintable(rig.window.boxes.join(QLatin1String("; "))));
        return 1;
    }
    while (server.messageCount(QStringLiteral("bench")) != 0)
        QTest::qWait(20);
    const qint64 emptyMs = timer.elapsed();

    std::printf("%d messages (%s, pipelining %s): dialogue %.2f s (%.1f us per message), CPU %.3f s (%.1f us per "
                "message), Maildir empty after %.2f s\n",
                messages, security, pipelined ? "auto" : "off", double(dialogueMs) / 1000,
                double(dialogueMs) * 1000 / messages, cpu, cpu * 1e6 / messages, double(emptyMs) / 1000);
    return 0;
}
