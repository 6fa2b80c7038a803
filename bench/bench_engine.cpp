// bench_engine PORT USER PASSWORD auto|off [CAFILE]
// One clean of a POP3 mailbox on 127.0.0.1 by the engine over the real socket component, with a
// window that answers Yes and keeps nothing, as bench_peers runs it beside the other clients.
// With a CAFILE, over implicit TLS (POP3S), the server's certificate verified against it;
// without, in plain text.
// Prints "wall <seconds>": from the button (lookup and connect included) to the end of the
// clean, which comes with the server's reply to QUIT.

#include "HeadlessWindow.h"
#include "session/CleanSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstring>

using namespace plsr;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_engine PORT USER PASSWORD auto|off [CAFILE]\n");
        return 2;
    }
    CleanState state;
    bench::HeadlessWindow window;
    CleanSession session(state, window);

    state.POPPort = std::atoi(argv[1]);
    state.Pipelining = std::strcmp(argv[4], "off") == 0 ? PipeliningMode::Off : PipeliningMode::Auto;
    // Plain text stays plain where the server offers STLS too, as the other plain clients do.
    state.Security = argc > 5 ? SecurityMode::Tls : SecurityMode::None;
    // One session, as the other clients make: the check after QUIT is a second login that none
    // of them makes (bench_clean measures it).
    state.Rounds = RoundsMode::Off;
    state.CAFile = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    window.account = QString::fromLocal8Bit(argv[2]) + QStringLiteral("@127.0.0.1");
    window.password = QString::fromLocal8Bit(argv[3]);

    QElapsedTimer timer;
    timer.start();
    session.start();
    while (!window.outcome)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    if (window.outcome->end != CleanEnd::Deleted || !window.outcome->quitConfirmed || window.outcome->refused != 0) {
        std::fprintf(stderr, "the clean did not finish: %s\n", qPrintable(window.boxes.join(QLatin1String("; "))));
        return 1;
    }
    std::printf("wall %.6f\n", wall);
    return 0;
}
