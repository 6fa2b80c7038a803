// bench_peers [--quick] [--sizes N,...] [--loopback-sizes N,...] [--networks loopback,tls,10ms,...]
//             [--budget S] [--slow] [--repeat N] [--storage synced|cold|unsynced] [--csv FILE]
// Empties mailboxes of the same private Dovecot with each client in turn, each from a mailbox
// of its own (hard links to messages written once, see MailboxCopies.h): plsr-clean as shipped, run as a
// process (with its check after QUIT, without it, one DELE at a time, --list, --larger-than), the main window
// through bench_window (from its button to the button's return), Python's poplib one DELE at a time, mpop set
// to delete every message without retrieving it, and the floors (bench_floor): deleting, listing (UIDL, LIST,
// TOP n 0 pipelined) and choosing by size (LIST, then the DELE). Every client is timed by the life of its
// process; every ratio is to the floor of what it does. The clients take turns, in an order rotated by one at
// every repeat. Networks: "loopback"; "tls", implicit TLS on loopback (plsr-clean and mpop, verifying a
// certificate made for the run, against the plain floor); "<N>ms", through latency_proxy.py with N ms each
// way. --sizes go to every network, --loopback-sizes (none by default) to loopback alone. The mail lives
// on a tmpfs where one can be had (see MailPlace.h), and each POP3 process may grow to 2 GiB, which a million
// messages' index needs at STAT. Prints a table and the targets, each met or not, and writes a CSV; see
// scripts/run-bench, which also draws the plot. A client whose run at the size before, times the growth in
// messages, foretells more than --budget seconds (120 by default) is not run at the next size unless --slow:
// one DELE per round trip over the proxy takes over half an hour at 100,000.

#include "ChildRun.h"
#include "MailPlace.h"
#include "MailboxCopies.h"
#include "PeerReport.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"
#include "support/TestCertificates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

using namespace plsr::bench;
using plsr::test::DovecotServer;
using plsr::test::LatencyProxy;
using plsr::test::TestCertificates;

namespace {

const QString kTls = QStringLiteral("tls");

const QString kNoRounds = QStringLiteral("plsr-clean-norounds");
const QString kOneByOne = QStringLiteral("plsr-clean-off");
const QString kList = QStringLiteral("plsr-clean-list");
const QString kLarger = QStringLiteral("plsr-clean-larger");
// --from, which reads every header (only with --clients; held to the listing's floor, which
// deletes nothing: its ratio is an upper bound).
const QString kFrom = QStringLiteral("plsr-clean-from");
// --download without pipelining: RETR and DELE, each waiting for its reply (only with --clients).
const QString kDownload = QStringLiteral("plsr-clean-download-off");
// The main window, driven by bench_window --peer with the settings as shipped (its check
// included): timed from the button to the button's return, as a user waits for it.
const QString kWindow = QStringLiteral("window");

QStringList clients(const QString& network) {
    // Over TLS: the clients that speak it, and the plain floor they are held to.
    if (network == kTls)
        return {kPipelined, kNoRounds, kOneByOne, QStringLiteral("mpop"), kFloor};
    return {kPipelined,
            kNoRounds,
            kOneByOne,
            kList,
            kLarger,
            kWindow,
            QStringLiteral("poplib"),
            QStringLiteral("mpop"),
            kFloor,
            kListFloor,
            kSizesFloor};
}

// "10ms": the delay each way through the proxy; 0 for any other network.
int delayOf(const QString& network) {
    return network.endsWith(QLatin1String("ms")) ? network.chopped(2).toInt() : 0;
}

// What the client's last measured run on this network foretells for n messages. Before any, a
// client that waits for each reply is foretold a round trip per message; the others 0.
double foretold(const QList<PeerRow>& rows, const QString& network, const QString& client, int n) {
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (rows[i].measured && rows[i].network == network && rows[i].client == client)
            return rows[i].wall * n / rows[i].messages;
    const bool oneAtATime = client == QLatin1String("poplib") || client == kOneByOne || client == kDownload;
    return oneAtATime ? n * 2.0 * delayOf(network) / 1000 : 0;
}

const QString kPassword = QStringLiteral("secret");
constexpr int kPop3MemoryMiB = 2048;

struct Setup {
    QString binDir; // bench_floor
    QString config; // an empty settings file: plsr-clean reads no one's own
    QString passwordFile;
    QString scriptDir; // poplib_clean.py
    QString caFile;    // the authority of the server's certificate, for the TLS rows
    QTemporaryDir scratch;
};

QString mpopConfig(Setup& setup, quint16 port, const QString& user, bool tls) {
    const QString path = setup.scratch.filePath(user + QStringLiteral(".mpoprc"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString security =
        tls ? QStringLiteral("tls on\ntls_starttls off\ntls_trust_file %1\n").arg(setup.caFile)
            : QStringLiteral("tls off\n");
    // Every message is larger than 0 bytes, so killsize 0 deletes each one without RETR.
    f.write(QStringLiteral("account bench\nhost 127.0.0.1\nport %1\n%2auth user\nuser %3\npassword %4\n"
                           "killsize 0\nonly_new off\nuidls_file %5\ndelivery mbox /dev/null\n")
                .arg(port)
                .arg(security, user, kPassword, setup.scratch.filePath(user + QStringLiteral(".uidls")))
                .toLocal8Bit());
    return path;
}

QStringList command(Setup& setup, const QString& client, const QString& network, quint16 port,
                    const QString& user) {
    const QString p = QString::number(port);
    const bool tls = network == kTls;
    if (client.startsWith(QLatin1String("plsr-clean"))) {
        // Its list goes nowhere, as into a pipe that keeps up. PLSR_BENCH_WRAP in the environment
        // goes before it, for a profiler (e.g. "heaptrack -o /tmp/list").
        QStringList clean{QStringLiteral("/bin/sh"),
                          QStringLiteral("-c"),
                          QStringLiteral("exec $PLSR_BENCH_WRAP \"$0\" \"$@\" >/dev/null"),
                          QStringLiteral(PLSR_CLEAN_BINARY),
                          QStringLiteral("--config"),
                          setup.config,
                          QStringLiteral("--password-file"),
                          setup.passwordFile,
                          QStringLiteral("--port"),
                          p,
                          QStringLiteral("--quiet")};
        if (tls)
            clean << QStringLiteral("--security") << QStringLiteral("tls") << QStringLiteral("--ca-file")
                  << setup.caFile;
        else
            clean << QStringLiteral("--security") << QStringLiteral("auto"); // as shipped
        if (client == kList)
            clean << QStringLiteral("--list");
        else
            clean << QStringLiteral("--yes");
        if (client == kLarger)
            clean << QStringLiteral("--larger-than") << QStringLiteral("10");
        if (client == kFrom) // every message the benchmark writes is from this sender
            clean << QStringLiteral("--from") << QStringLiteral("tests@localhost");
        if (client == kOneByOne || client == kDownload)
            clean << QStringLiteral("--no-pipelining");
        if (client == kDownload)
            clean << QStringLiteral("--download");
        if (client != kPipelined && client != kList)
            clean << QStringLiteral("--no-rounds");
        return clean << user + QStringLiteral("@127.0.0.1");
    }
    if (client == kWindow)
        return {QStringLiteral("env"),
                QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                QStringLiteral("XDG_RUNTIME_DIR=") + setup.scratch.path(),
                setup.binDir + QStringLiteral("/bench_window"),
                QStringLiteral("--peer"),
                p,
                user,
                kPassword};
    if (client == QLatin1String("poplib"))
        return {QStringLiteral("python3"), setup.scriptDir + QStringLiteral("/poplib_clean.py"), p, user,
                kPassword};
    if (client == QLatin1String("mpop"))
        return {QStringLiteral("mpop"), QStringLiteral("-q"),
                QStringLiteral("--file=") + mpopConfig(setup, port, user, tls), QStringLiteral("bench")};
    const QString mode = client == kListFloor    ? QStringLiteral("list")
                         : client == kSizesFloor ? QStringLiteral("sizes")
                                                 : QStringLiteral("delete");
    return {setup.binDir + QStringLiteral("/bench_floor"), p, user, kPassword, mode};
}

// Where the messages are when a client starts. "synced" (the default) writes the new links to
// disk first, as a mailbox of any age is, so that no writeback overlaps the run; the directory
// and inodes stay in the page cache. "cold" drops that cache too (root only). "unsynced" leaves
// the new directory entries dirty. Removing a message unlinks a name only: the messages
// themselves stay for the next client. On a tmpfs all three are the same.
QString settle(const QString& storage) {
    if (storage == QLatin1String("unsynced"))
        return QStringLiteral("unsynced: linked just before each run, still dirty in the page cache");
    ::sync();
    if (storage != QLatin1String("cold"))
        return QStringLiteral("synced: linked just before each run and synced, directory and inodes "
                              "in the page cache");
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2)
        return QStringLiteral("cold: synced and the page cache dropped before each run");
    return QStringLiteral(
        "synced (dropping the page cache needs root): directory and inodes in the page cache");
}

constexpr double kRepeatBelowSeconds = 10;

PeerRow labelled(PeerRow row, const QString& network, int messages, const QString& client) {
    row.network = network;
    row.messages = messages;
    row.client = client;
    return row;
}

// One clean of a mailbox made for it, by one client, measured.
struct Runner {
    DovecotServer& plainServer; // offers no TLS: "auto" logs in as on any plain server of this computer
    DovecotServer& tlsServer;   // for the TLS rows, their plain floor included
    MailboxCopies& mail;
    Setup& setup;
    QString storageMode;
    QString storage; // what settle() said last
    int runs = 0;

    PeerRow once(const QString& client, const QString& network, quint16 port, int messages) {
        DovecotServer& server = network == kTls ? tlsServer : plainServer;
        PeerRow row;
        const QString user = QStringLiteral("r%1").arg(++runs);
        if (!server.addUser(user, kPassword)) {
            row.note = QStringLiteral("FAILED: ") + server.errorString();
            return row;
        }
        if (!mail.fill(server.maildirPath(user), messages)) {
            row.note = QStringLiteral("FAILED: ") + mail.errorString();
            return row;
        }
        storage = settle(storageMode);
        const ChildResult r = runChild(setup.binDir + QStringLiteral("/bench_launch"),
                                       command(setup, client, network, port, user));
        // Only once the session is over may the Maildir be listed.
        server.waitForSessionsToEnd(120000);
        const int left = server.messageCount(user);
        MailboxCopies::remove(server.maildirPath(user));
        // A list and its floor delete nothing.
        const int expectedLeft = client == kList || client == kListFloor ? messages : 0;
        row.measured = r.ok && left == expectedLeft;
        row.life = r.lifeSeconds;
        // As a user waits for it: start-up and exit included, but for the window, whose start-up
        // comes before the button is pressed.
        row.wall = client == kWindow && reportedWall(r.output) > 0 ? reportedWall(r.output) : r.lifeSeconds;
        row.cpu = r.cpuSeconds;
        row.peakMiB = r.peakMiB;
        if (!row.measured)
            row.note = QStringLiteral("FAILED: exit %1, %2 messages left").arg(r.ok ? 0 : 1).arg(left);
        return row;
    }
};

int fail(const QString& why) {
    std::fprintf(stderr, "bench_peers: %s\n", qPrintable(why));
    return 1;
}

QList<int> numbers(const QString& list) {
    QList<int> out;
    for (const QString& s : list.split(u',', Qt::SkipEmptyParts))
        if (s.toInt() > 0)
            out << s.toInt();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOptions(
        {{QStringLiteral("quick"), QStringLiteral("1,000 and 10,000 messages, loopback and TLS only")},
         {QStringLiteral("sizes"), QStringLiteral("Mailbox sizes on every network."), QStringLiteral("N,..."),
          QStringLiteral("10000,100000,1000000")},
         {QStringLiteral("loopback-sizes"), QStringLiteral("Further sizes on loopback only (none: none)."),
          QStringLiteral("N,..."), QStringLiteral("none")},
         {QStringLiteral("networks"), QStringLiteral("loopback, tls, and <N>ms for N ms each way."),
          QStringLiteral("list"), QStringLiteral("loopback,tls,10ms,50ms")},
         {QStringLiteral("budget"), QStringLiteral("Longest foretold run that is made."),
          QStringLiteral("seconds"), QStringLiteral("120")},
         {QStringLiteral("slow"), QStringLiteral("Make every run, however long.")},
         {QStringLiteral("repeat"), QStringLiteral("Runs of each short clean; the median is kept."),
          QStringLiteral("n"), QStringLiteral("3")},
         {QStringLiteral("storage"), QStringLiteral("synced, cold or unsynced."), QStringLiteral("how"),
          QStringLiteral("synced")},
         {QStringLiteral("clients"),
          QStringLiteral("Only these clients (and any floor named), e.g. plsr-clean-download-off,floor."),
          QStringLiteral("list")},
         {QStringLiteral("csv"), QStringLiteral("CSV file."), QStringLiteral("file"),
          QStringLiteral("bench-peers.csv")},
         {QStringLiteral("script-dir"), QStringLiteral("Where the Python scripts are."),
          QStringLiteral("dir"), QStringLiteral(PLSR_BENCH_SOURCE_DIR)}});
    cli.process(app);
    QList<int> sizes = numbers(cli.value(QStringLiteral("sizes")));
    QList<int> loopbackSizes = numbers(cli.value(QStringLiteral("loopback-sizes")));
    QStringList networks = cli.value(QStringLiteral("networks")).split(u',', Qt::SkipEmptyParts);
    if (cli.isSet(QStringLiteral("quick"))) {
        sizes = {1000, 10000};
        loopbackSizes.clear();
        networks = {QStringLiteral("loopback"), kTls};
    }
    for (const QString& network : networks)
        if (network != QLatin1String("loopback") && network != kTls && delayOf(network) <= 0)
            return fail(QStringLiteral("unknown network ") + network);
    const double budget = cli.value(QStringLiteral("budget")).toDouble();
    const QStringList only = cli.value(QStringLiteral("clients")).split(u',', Qt::SkipEmptyParts);
    const auto clientsOf = [&](const QString& network) { return only.isEmpty() ? clients(network) : only; };

    Setup setup;
    setup.binDir = QCoreApplication::applicationDirPath();
    setup.scriptDir = cli.value(QStringLiteral("script-dir"));
    TestCertificates certs;
    if (!certs.make(setup.scratch.path()))
        return fail(certs.errorString());
    setup.caFile = certs.caFile();
    setup.config = setup.scratch.filePath(QStringLiteral("plsr.ini"));
    setup.passwordFile = setup.scratch.filePath(QStringLiteral("password"));
    {
        QFile config(setup.config);
        QFile password(setup.passwordFile);
        if (!config.open(QIODevice::WriteOnly) || config.write("[settings]\n") < 0 ||
            !password.open(QIODevice::WriteOnly) || password.write(kPassword.toUtf8() + '\n') < 0)
            return fail(QStringLiteral("cannot write the settings for plsr-clean"));
        password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    const MailPlace place;
    DovecotServer server;
    DovecotServer tlsServer;
    for (DovecotServer* s : {&server, &tlsServer}) {
        s->setParentFolder(place.folder());
        s->setPop3MemoryLimit(kPop3MemoryMiB);
    }
    // The certificate that holds 127.0.0.1, for clients that name no host.
    tlsServer.enableTls(certs, TestCertificates::Pop);
    if (!server.start())
        return fail(server.errorString());
    if (!tlsServer.start())
        return fail(tlsServer.errorString());

    std::map<QString, std::unique_ptr<LatencyProxy>> proxies;
    for (const QString& network : networks) {
        if (delayOf(network) <= 0)
            continue;
        auto proxy = std::make_unique<LatencyProxy>();
        if (!proxy->start(server.port(), delayOf(network)))
            return fail(proxy->errorString());
        proxies[network] = std::move(proxy);
    }
    const auto portOf = [&](const QString& network) {
        return network == kTls          ? tlsServer.tlsPort()
               : proxies.count(network) ? proxies[network]->port()
                                        : server.port();
    };

    // Dovecot starts its login, auth and POP3 services on the first connection; no client
    // should pay for that.
    QTemporaryDir messages(place.folder() + QStringLiteral("/plsr-messages-XXXXXX"));
    if (!messages.isValid())
        return fail(QStringLiteral("cannot make a folder in ") + place.folder());
    MailboxCopies mail(messages.path());
    Runner runner{server, tlsServer, mail, setup, cli.value(QStringLiteral("storage")), QString(), 0};
    if (!runner.once(kFloor, QStringLiteral("loopback"), server.port(), 10).measured ||
        !runner.once(kFloor, kTls, tlsServer.port(), 10).measured)
        return fail(QStringLiteral("the warm-up clean failed"));

    QList<PeerRow> rows;
    const int repeat = std::max(1, cli.value(QStringLiteral("repeat")).toInt());
    for (const QString& network : networks) {
        const quint16 port = portOf(network);
        QList<int> mine = sizes;
        if (network == QLatin1String("loopback"))
            mine += loopbackSizes;
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        for (const int n : mine) {
            // Each client's tries; a client left out has a row with a note and no try.
            std::map<QString, QList<PeerRow>> tries;
            QStringList going;
            for (const QString& client : clientsOf(network)) {
                const double expected = foretold(rows, network, client, n);
                if (expected > budget && !cli.isSet(QStringLiteral("slow"))) {
                    PeerRow row;
                    row.note = QStringLiteral("not run: about %1 s foretold (--slow runs it)")
                                   .arg(expected, 0, 'f', 0);
                    tries[client] << row;
                } else {
                    going << client;
                }
            }
            // Short runs are repeated, the clients taking turns, and the median kept: a moment
            // when the machine is busy with something else must not decide a ratio.
            for (int round = 0; round < repeat && !going.isEmpty(); ++round) {
                // Each repeat starts one client further on: none always comes first, or right
                // after the same other one.
                QStringList order = going;
                std::rotate(order.begin(), order.begin() + (round % order.size()), order.end());
                for (const QString& client : order) {
                    std::fprintf(stderr, "%s %d %s ...\n", qPrintable(network), n, qPrintable(client));
                    // Over TLS the floor is the plain one: what TLS adds is the row's ratio.
                    const quint16 to = client == kFloor && network == kTls ? tlsServer.port() : port;
                    tries[client] << runner.once(client, network, to, n);
                    if (!tries[client].last().measured || tries[client].last().wall >= kRepeatBelowSeconds)
                        going.removeOne(client);
                }
            }
            for (const QString& client : clientsOf(network)) {
                QList<PeerRow>& runs = tries[client];
                std::sort(runs.begin(), runs.end(), [](const PeerRow& x, const PeerRow& y) {
                    return x.measured != y.measured ? !x.measured : x.wall < y.wall;
                });
                rows << labelled(runs.first().measured ? runs[runs.size() / 2] : runs.first(), network, n,
                                 client);
            }
        }
    }
    proxies.clear();
    server.stop();
    tlsServer.stop();

    // Every row is its process's life: this is what start-up and exit alone cost mpop.
    const ChildResult idle = runChild(setup.binDir + QStringLiteral("/bench_launch"),
                                      {QStringLiteral("mpop"), QStringLiteral("--version")});
    const QString footnote =
        QStringLiteral("Every time is the life of the client's process, start-up included (mpop --version "
                       "lives %1 s). Dovecot's POP3 processes may use %2 MiB.")
            .arg(idle.lifeSeconds, 0, 'f', 3)
            .arg(kPop3MemoryMiB);
    const PeerReport report(rows, QStringLiteral("mail %1; %2").arg(place.description(), runner.storage),
                            footnote);
    report.printTable();
    report.printFindings();
    if (!report.writeCsv(cli.value(QStringLiteral("csv"))))
        return fail(QStringLiteral("cannot write ") + cli.value(QStringLiteral("csv")));
    return 0;
}
