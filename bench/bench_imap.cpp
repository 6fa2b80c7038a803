// bench_imap [--sizes N,...] [--delays MS,...] [--repeat N] [--budget S] [--clients NAME,...]
// Empties an IMAP folder of a private Dovecot (dovecot-imapd) with each client in turn, each from
// a mailbox written just for it: plsr-clean as shipped (imap://, pipelined chunks of UID STORE and
// UID EXPUNGE), the floor (imap_floor.py: every command in one write, UID STORE of the whole set,
// EXPUNGE) and Python's imaplib one UID STORE at a time (imaplib_clean.py), directly on loopback
// and through latency_proxy.py with a delay each way. Prints a table of seconds and each
// client's ratio to the floor. A client whose run at the size before foretells more than --budget
// seconds (300 by default) is left out at the next size: one STORE per round trip over a link of
// 100 ms takes an hour at 36,000 messages.

#include "MailPlace.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

using plsr::bench::MailPlace;
using plsr::test::DovecotServer;
using plsr::test::LatencyProxy;

namespace {

struct Run {
    bool ok = false;
    double seconds = 0;
    QString error;
    qint64 deleted = -1; // as the client tells it
};

// plsr-clean's --json line tells "marked"; the Python clients print "wall <s> deleted <n>".
Run runChild(const QString& program, const QStringList& arguments, bool pythonWall, double budget) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    // A run past the budget is stopped: one STORE a round trip takes 17 minutes at 10,000 over 50 ms.
    if (!p.waitForFinished(int(budget * 1000) + 60000)) {
        p.kill();
        p.waitForFinished();
        return {false, -1, QStringLiteral("over the budget")};
    }
    const double wall = double(t.nsecsElapsed()) / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {false, 0, QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput()).trimmed()};
    const QByteArray out = p.readAllStandardOutput();
    if (!pythonWall) {
        const QJsonObject told = QJsonDocument::fromJson(out.trimmed()).object();
        return {true, wall, {}, told.value(QStringLiteral("marked")).toInteger(-1)};
    }
    const QList<QByteArray> words = out.simplified().split(' ');
    const qsizetype at = words.indexOf("wall");
    const qsizetype count = words.indexOf("deleted");
    if (at < 0 || at + 1 >= words.size() || count < 0 || count + 1 >= words.size())
        return {false, 0, QStringLiteral("no wall time or count: ") + QString::fromUtf8(out)};
    return {true, words[at + 1].toDouble(), {}, words[count + 1].toLongLong()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption sizes(QStringLiteral("sizes"), QStringLiteral("Messages per run."),
                             QStringLiteral("N,..."), QStringLiteral("10000,100000"));
    QCommandLineOption delays(QStringLiteral("delays"),
                              QStringLiteral("Delay each way in ms; 0 is loopback."),
                              QStringLiteral("MS,..."), QStringLiteral("0,50"));
    QCommandLineOption repeat(QStringLiteral("repeat"), QStringLiteral("Runs per client and cell."),
                              QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption budget(QStringLiteral("budget"), QStringLiteral("Seconds a foretold run may take."),
                              QStringLiteral("S"), QStringLiteral("300"));
    QCommandLineOption only(QStringLiteral("clients"),
                            QStringLiteral("The clients to run, of pelsaran, floor, imaplib."),
                            QStringLiteral("NAME,..."), QStringLiteral("pelsaran,floor,imaplib"));
    parser.addOptions({sizes, delays, repeat, budget, only});
    parser.process(app);

    const QString here = QStringLiteral(PLSR_BENCH_SOURCE_DIR);
    const QString plsrClean = QStringLiteral(PLSR_CLEAN_BINARY);
    MailPlace place;
    DovecotServer server;
    server.setParentFolder(place.folder());
    server.setPop3MemoryLimit(2048);
    server.enableImap();
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const QString passwordFile = dir.filePath(QStringLiteral("pw"));
    {
        QFile f(passwordFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("secret\n");
    }
    const QStringList clients = parser.value(only).split(u',', Qt::SkipEmptyParts);
    std::map<std::pair<int, QString>, double> lastPerMessage; // (delay, client) -> seconds a message
    std::printf("mail: %s\n%-8s %8s %-9s %10s %8s\n", qPrintable(place.description()), "delay", "messages",
                "client", "seconds", "floor x");
    int user = 0;
    for (const QString& d : parser.value(delays).split(u',')) {
        const int delay = d.toInt();
        for (const QString& s : parser.value(sizes).split(u',')) {
            const int n = s.toInt();
            std::map<QString, double> best;
            for (int r = 0; r < parser.value(repeat).toInt(); ++r) {
                // Turns: the order changes from run to run, so that no client always goes first.
                for (int k = 0; k < clients.size(); ++k) {
                    const QString& client = clients[(k + r) % clients.size()];
                    const auto foretold = lastPerMessage.find({delay, client});
                    if (foretold != lastPerMessage.end() &&
                        foretold->second * n > parser.value(budget).toDouble())
                        continue;
                    const QString name = QStringLiteral("b%1").arg(++user);
                    if (!server.addUser(name, QStringLiteral("secret")) || !server.addMessages(name, n)) {
                        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
                        return 1;
                    }
                    LatencyProxy proxy;
                    quint16 port = server.imapPort();
                    if (!proxy.standIn(port, delay)) {
                        std::fprintf(stderr, "%s\n", qPrintable(proxy.errorString()));
                        return 1;
                    }
                    Run run;
                    if (client == QLatin1String("pelsaran"))
                        run =
                            runChild(plsrClean,
                                     {QStringLiteral("--yes"), QStringLiteral("--json"),
                                      QStringLiteral("--no-rounds"), QStringLiteral("--security"),
                                      QStringLiteral("none"), QStringLiteral("--password-file"), passwordFile,
                                      QStringLiteral("imap://%1@127.0.0.1:%2").arg(name).arg(port)},
                                     false, parser.value(budget).toDouble());
                    else
                        run = runChild(
                            QStringLiteral("python3"),
                            {here + (client == QLatin1String("floor") ? QStringLiteral("/imap_floor.py")
                                                                      : QStringLiteral("/imaplib_clean.py")),
                             QString::number(port), name, QStringLiteral("secret")},
                            true, parser.value(budget).toDouble());
                    server.waitForSessionsToEnd(600000);
                    // The folder must end as the client says: every message deleted, none left.
                    const int left = server.messageCount(name);
                    if (run.seconds < 0) // stopped: the next sizes are foretold over the budget too
                        lastPerMessage[{delay, client}] = (parser.value(budget).toDouble() + 1) / n;
                    if (!run.ok || left != 0 || run.deleted != n) {
                        std::fprintf(stderr, "%s at %d: %s (told %lld deleted, %d left)\n",
                                     qPrintable(client), n, qPrintable(run.error),
                                     static_cast<long long>(run.deleted), left);
                        continue;
                    }
                    lastPerMessage[{delay, client}] = run.seconds / n;
                    if (!best.count(client) || run.seconds < best[client])
                        best[client] = run.seconds;
                }
            }
            for (const QString& client : clients) {
                if (!best.count(client))
                    continue;
                const double ratio =
                    best.count(QStringLiteral("floor")) ? best[client] / best[QStringLiteral("floor")] : 0;
                std::printf("%-8s %8d %-9s %10.3f %8.2f\n",
                            delay == 0 ? "loopback"
                                       : qPrintable(QString::number(delay) + QStringLiteral("ms")),
                            n, qPrintable(client), best[client], ratio);
                std::fflush(stdout);
            }
        }
    }
    server.stop();
    return 0;
}
