// bench_peers [--quick] [--sizes N,...] [--networks loopback,proxy] [--delay-ms 10] [--slow]
//             [--storage synced|cold|unsynced] [--csv FILE]
// Empties mailboxes of the same private Dovecot with each client in turn, each from a mailbox
// written just for it: the engine with pipelining auto and off (bench_engine), Python's poplib
// one DELE at a time, mpop set to delete every message without retrieving it, and the floor
// (bench_floor). On loopback and through latency_proxy.py. Prints a table and writes a CSV; see
// bench/run, which also draws the plot. Clients that wait for each reply are not run over the
// proxy at 100,000 messages unless --slow: that alone would take over an hour.

#include "ChildRun.h"
#include "PeerReport.h"
#include "support/DovecotServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using namespace plsr::bench;
using plsr::test::DovecotServer;

namespace {

struct Client {
    QString name;
    bool oneAtATime;
};

QList<Client> clients() {
    return {{kPipelined, false},
            {QStringLiteral("pelsaran-off"), true},
            {QStringLiteral("poplib"), true},
            {QStringLiteral("mpop"), false},
            {QStringLiteral("floor"), false}};
}

const QString kPassword = QStringLiteral("secret");

struct Setup {
    QString binDir;    // bench_engine, bench_floor
    QString scriptDir; // poplib_clean.py, latency_proxy.py
    QTemporaryDir scratch;
    qint64 master = 0;
};

QString mpopConfig(Setup& setup, quint16 port, const QString& user) {
    const QString path = setup.scratch.filePath(user + QStringLiteral(".mpoprc"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Every message is larger than 0 bytes, so killsize 0 deletes each one without RETR.
    f.write(QStringLiteral("account bench\nhost 127.0.0.1\nport %1\ntls off\nauth user\nuser %2\npassword %3\n"
                           "killsize 0\nonly_new off\nuidls_file %4\ndelivery mbox /dev/null\n")
                .arg(port)
                .arg(user, kPassword, setup.scratch.filePath(user + QStringLiteral(".uidls")))
                .toLocal8Bit());
    return path;
}

QStringList command(Setup& setup, const QString& client, quint16 port, const QString& user) {
    const QString p = QString::number(port);
    if (client == kPipelined || client == QLatin1String("pelsaran-off"))
        return {setup.binDir + QStringLiteral("/bench_engine"), p, user, kPassword,
                client == kPipelined ? QStringLiteral("auto") : QStringLiteral("off"), QString::number(setup.master)};
    if (client == QLatin1String("poplib"))
        return {QStringLiteral("python3"), setup.scriptDir + QStringLiteral("/poplib_clean.py"), p, user, kPassword};
    if (client == QLatin1String("mpop"))
        return {QStringLiteral("mpop"), QStringLiteral("-q"), QStringLiteral("--file=") + mpopConfig(setup, port, user),
                QStringLiteral("bench")};
    return {setup.binDir + QStringLiteral("/bench_floor"), p, user, kPassword};
}

// Where the messages are when a client starts. "synced" (the default) writes them to disk first,
// as a mailbox of any age is, so that removing them frees real blocks and no writeback overlaps
// the run; their directory and inodes stay in the page cache. "cold" drops that cache too (root
// only). "unsynced" leaves them as dirty pages, which the server then removes without ever
// writing them: what is left is the protocol's cost alone.
QString settle(const QString& storage) {
    if (storage == QLatin1String("unsynced"))
        return QStringLiteral("unsynced: written just before each run, still dirty in the page cache");
    ::sync();
    if (storage != QLatin1String("cold"))
        return QStringLiteral("synced: written just before each run and synced to disk, directory and inodes "
                              "in the page cache");
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2)
        return QStringLiteral("cold: synced to disk and the page cache dropped before each run");
    return QStringLiteral("synced (dropping the page cache needs root): directory and inodes in the page cache");
}

int fail(const QString& why) {
    std::fprintf(stderr, "bench_peers: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOptions({{QStringLiteral("quick"), QStringLiteral("1,000 and 10,000 messages, loopback only")},
                    {QStringLiteral("sizes"), QStringLiteral("Mailbox sizes."), QStringLiteral("N,..."),
                     QStringLiteral("1000,10000,100000")},
                    {QStringLiteral("networks"), QStringLiteral("loopback, proxy or both."), QStringLiteral("list"),
                     QStringLiteral("loopback,proxy")},
                    {QStringLiteral("delay-ms"), QStringLiteral("Proxy delay each way."), QStringLiteral("ms"),
                     QStringLiteral("10")},
                    {QStringLiteral("slow"), QStringLiteral("Also one-at-a-time clients over the proxy at 100,000.")},
                    {QStringLiteral("storage"), QStringLiteral("synced, cold or unsynced."), QStringLiteral("how"),
                     QStringLiteral("synced")},
                    {QStringLiteral("csv"), QStringLiteral("CSV file."), QStringLiteral("file"),
                     QStringLiteral("bench-peers.csv")},
                    {QStringLiteral("script-dir"), QStringLiteral("Where the Python scripts are."),
                     QStringLiteral("dir"), QStringLiteral(PLSR_BENCH_SOURCE_DIR)}});
    cli.process(app);
    QList<int> sizes;
    for (const QString& s : cli.value(QStringLiteral("sizes")).split(u','))
        sizes << s.toInt();
    QStringList networks = cli.value(QStringLiteral("networks")).split(u',');
    if (cli.isSet(QStringLiteral("quick"))) {
        sizes = {1000, 10000};
        networks = {QStringLiteral("loopback")};
    }
    const int delayMs = cli.value(QStringLiteral("delay-ms")).toInt();

    Setup setup;
    setup.binDir = QCoreApplication::applicationDirPath();
    setup.scriptDir = cli.value(QStringLiteral("script-dir"));
    DovecotServer server;
    if (!server.start())
        return fail(server.errorString());
    setup.master = server.masterPid();

    QProcess proxy;
    quint16 proxyPort = 0;
    if (networks.contains(QLatin1String("proxy"))) {
        proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proxy.start(QStringLiteral("python3"), {setup.scriptDir + QStringLiteral("/latency_proxy.py"),
                                                QString::number(server.port()), QString::number(delayMs)});
        if (!proxy.waitForReadyRead(10000))
            return fail(QStringLiteral("the latency proxy did not start"));
        proxyPort = quint16(proxy.readLine().trimmed().toUInt());
    }

    QList<PeerRow> rows;
    QString storage;
    int run = 0;
    for (const QString& network : networks) {
        const bool viaProxy = network == QLatin1String("proxy");
        for (const int n : sizes) {
            for (const Client& client : clients()) {
                PeerRow row;
                row.network = network;
                row.messages = n;
                row.client = client.name;
                if (viaProxy && client.oneAtATime && n >= 100000 && !cli.isSet(QStringLiteral("slow"))) {
                    row.note = QStringLiteral("not run (--slow): about %1 s, one round trip per message")
                                   .arg(double(n) * 2 * delayMs / 1000, 0, 'f', 0);
                    rows << row;
                    continue;
                }
                const QString user = QStringLiteral("r%1").arg(++run);
                if (!server.addUser(user, kPassword) || !server.addMessages(user, n))
                    return fail(server.errorString());
                storage = settle(cli.value(QStringLiteral("storage")));
                std::fprintf(stderr, "%s %d %s ...\n", qPrintable(network), n, qPrintable(client.name));
                const ChildResult r = runChild(command(setup, client.name, viaProxy ? proxyPort : server.port(), user));
                server.waitForSessionsToEnd(120000);
                const int left = server.messageCount(user);
                row.measured = r.ok && left == 0;
                row.life = r.lifeSeconds;
                row.wall = reportedWall(r.output);
                if (row.wall < 0) {
                    row.wall = r.lifeSeconds;
                    row.note = QStringLiteral("(process life, start-up included)");
                }
                row.cpu = r.cpuSeconds;
                row.peakMiB = r.peakMiB;
                if (!row.measured)
                    row.note = QStringLiteral("FAILED: exit %1, %2 messages left").arg(r.ok ? 0 : 1).arg(left);
                rows << row;
            }
        }
    }
    if (proxy.state() != QProcess::NotRunning) {
        proxy.kill();
        proxy.waitForFinished();
    }
    server.stop();

    const PeerReport report(rows, 2.0 * delayMs / 1000, storage);
    report.printTable();
    report.printFindings();
    if (!report.writeCsv(cli.value(QStringLiteral("csv"))))
        return fail(QStringLiteral("cannot write ") + cli.value(QStringLiteral("csv")));
    return 0;
}
