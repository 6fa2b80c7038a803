// bench_accounts [accounts] [messages] [jobs] [turns]
// Many named accounts at once against one after another: plsr-clean --all, as a timer runs it,
// empties A accounts (default 20) of N messages each (default 10,000) on a private Dovecot over
// loopback, once with --jobs J (default 4) and once with --jobs 1, taking turns T times (default
// 2; the mailboxes are filled again between runs, outside the time). The accounts are spread over
// two names of this computer, 127.0.0.1 and localhost, so that the limit of two sessions to one
// host lets J up to 4 run at once. Prints each run's time, the speed-up, and the floor: the sum of
// the accounts' own times (from their JSON objects) divided by J, which no scheduling can beat.

#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace plsr::test;

namespace {

struct Run {
    bool ok = false;
    double wall = 0;
    double accountSeconds = 0; // the sum of the accounts' own times
};

Run runAll(const QString& ini, int jobs) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(PLSR_CLEAN_BINARY),
                  {"--all", "--jobs", QString::number(jobs), "--json", "--quiet", "--config", ini});
    process.waitForFinished(-1);
    Run run;
    run.wall = double(timer.nsecsElapsed()) / 1e9;
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.value(QStringLiteral("summary")).toBool())
            run.accountSeconds += o.value(QStringLiteral("seconds")).toDouble();
    }
    if (!run.ok)
        std::fprintf(stderr, "--jobs %d: %s\n", jobs, process.readAllStandardError().constData());
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int accounts = argc > 1 ? std::atoi(argv[1]) : 20;
    const int messages = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int jobs = argc > 3 ? std::atoi(argv[3]) : 4;
    const int turns = argc > 4 ? std::atoi(argv[4]) : 2;

    DovecotServer server;
    QTemporaryDir dir;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    QFile pw(dir.filePath(QStringLiteral("pw")));
    if (!pw.open(QIODevice::WriteOnly) || pw.write("secret\n") != 7)
        return 2;
    pw.close();
    QByteArray ini = "[settings]\nSecurity=none\n";
    for (int i = 0; i < accounts; ++i) {
        const QString user = QStringLiteral("user%1").arg(i);
        if (!server.addUser(user, QStringLiteral("secret"))) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 2;
        }
        const QByteArray host = i % 2 == 0 ? "127.0.0.1" : "localhost";
        ini += "[account " + user.toUtf8() + "]\nAccount=" + user.toUtf8() + "@" + host + ":" +
               QByteArray::number(server.port()) + "\nPasswordFile=" + pw.fileName().toUtf8() +
               "\nConfirm=no\n";
    }
    QFile config(dir.filePath(QStringLiteral("plsr.ini")));
    if (!config.open(QIODevice::WriteOnly) || config.write(ini) != ini.size())
        return 2;
    config.close();

    const auto fill = [&] {
        for (int i = 0; i < accounts; ++i) {
            const QString user = QStringLiteral("user%1").arg(i);
            const int missing = messages - server.messageCount(user);
            if (missing > 0 && !server.addMessages(user, missing))
                return false;
        }
        return true;
    };
    double together = 1e100, apart = 1e100, floor = 1e100;
    for (int turn = 0; turn < turns; ++turn) {
        for (const int j : {jobs, 1}) {
            if (!fill()) {
                std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
                return 2;
            }
            const Run run = runAll(config.fileName(), j);
            if (!run.ok || !server.waitForSessionsToEnd())
                return 1;
            std::printf("turn %d, --jobs %d: %.2f s (accounts' own times %.2f s)\n", turn + 1, j, run.wall,
                        run.accountSeconds);
            std::fflush(stdout);
            if (j == 1)
                apart = std::min(apart, run.wall);
            else {
                together = std::min(together, run.wall);
                floor = std::min(floor, run.accountSeconds / j);
            }
        }
    }
    std::printf("%d accounts of %d messages: --jobs %d %.2f s, one after another %.2f s: %.2fx faster; "
                "floor (own times / %d) %.2f s, --jobs %d at %.2fx the floor\n",
                accounts, messages, jobs, together, apart, apart / together, jobs, floor, jobs,
                together / floor);
    return 0;
}
