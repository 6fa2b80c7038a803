// bench_window [messages] [rounds]
// bench_window --peer PORT USER PASSWORD
// Empties a mailbox of N messages (default 10000) on a private Dovecot, in turn through the
// program's real main window and through the engine alone with a window double, both over the
// real socket component and with every box answered at once, and prints each one's time from
// the button to the button's return with the ratio of the two. Runs on whatever platform
// QT_QPA_PLATFORM names (offscreen, or xcb under xvfb-run).
// With --peer it is one of bench_peers' clients: one clean through the window of USER's mailbox
// at 127.0.0.1:PORT, with the settings as shipped, and "wall <seconds>" from the button to its
// return; the exit status says whether the window ended with every message deleted.

#include "e2e/CleanRig.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBoxes.h"
#include "support/DovecotServer.h"
#include "uUtama.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("secret");

// Through the window as a user would: the fields typed, the button pressed, no confirmation.
qint64 throughTheWindow(quint16 port, const QString& user = User, const QString& password = Password) {
    QTemporaryDir folder;
    QFile ini(folder.filePath(QStringLiteral("plsr.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return -1;
    ini.write("[settings]\nNeedConfirm=0\nPort=" + QByteArray::number(port) + "\nLastPOP=\n");
    ini.close();

    ScriptedBoxes boxes;
    CleanState state;
    TMainForm window(state, folder.path() + u'/');
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return -1;
    window.ePOPAcc->setText(user + QStringLiteral("@127.0.0.1"));
    window.ePsw->setText(password);
    QElapsedTimer timer;
    timer.start();
    window.btnClean->click();
    QTimer wakeUp;
    wakeUp.start(100);
    while (!window.btnClean->isEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ms = timer.elapsed();
    const bool deleted = boxes.shown.size() == 1 &&
                         boxes.shown.first().text == QStringLiteral("All message(s) have been deleted.");
    window.close();
    return deleted ? ms : -1;
}

qint64 throughTheEngine(quint16 port) {
    CleanRig rig(User + QStringLiteral("@127.0.0.1"), Password, port, false);
    QElapsedTimer timer;
    timer.start();
    if (!rig.clean(30 * 60 * 1000))
        return -1;
    const qint64 ms = timer.elapsed() - 50; // CleanRig waits 50 ms for the QUIT to arrive
    return rig.window.boxes == QStringList{"information All message(s) have been deleted."} ? ms : -1;
}

bool refill(DovecotServer& server, int messages) {
    while (server.messageCount(User) != 0)
        QTest::qWait(20);
    return server.addMessages(User, messages);
}

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--peer") {
        const qint64 ms = throughTheWindow(quint16(std::atoi(argv[2])), QString::fromLocal8Bit(argv[3]),
                                           QString::fromLocal8Bit(argv[4]));
        if (ms < 0)
            return 1;
        std::printf("wall %.6f\n", double(ms) / 1000);
        return 0;
    }
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    DovecotServer server;
    if (!server.start() || !server.addUser(User, Password)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    std::vector<qint64> window, engine;
    for (int round = 0; round < rounds; ++round) {
        if (!refill(server, messages))
            return 2;
        window.push_back(throughTheWindow(server.port()));
        if (!refill(server, messages))
            return 2;
        engine.push_back(throughTheEngine(server.port()));
        if (window.back() < 0 || engine.back() < 0) {
            std::fprintf(stderr, "a clean did not finish\n");
            return 1;
        }
    }
    const QByteArray platform =
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QByteArray("default") : qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s, %d messages, %d rounds, medians\n", platform.constData(), messages, rounds);
    std::printf("window %.2f s, engine %.2f s, ratio %.2f\n", double(median(window)) / 1000,
                double(median(engine)) / 1000, double(median(window)) / double(median(engine)));
    return 0;
}
