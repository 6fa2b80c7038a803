/*
 * Turns the rows into a table, a CSV file and a list of verdicts. The verdicts and ratios all go
 * through find(), which sees measured rows only, so a client that was not run and one that has no
 * row look the same to them. Nothing here changes the rows, so the outputs can be asked for in any
 * order.
 */
#include "PeerReport.h"

#include <QFile>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plsr::bench {

namespace {

QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// is.
void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
}

QString verdict(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

} // namespace

// The first matching row wins. The pointer leads into rows_ and holds only as long as that list is
// left alone.
const PeerRow* PeerReport::find(const QString& network, int messages, const QString& client) const {
    for (const PeerRow& r : rows_)
        if (r.measured && r.network == network && r.messages == messages && r.client == client)
            return &r;
    return nullptr;
}

// Zero stands for "no ratio" and covers an unmeasured row, a missing base and a base time of zero,
// which could not be divided by. With a base of 2.0 s, a row of 3.0 s gives 1.5.
double PeerReport::ratio(const PeerRow& row) const {
    const PeerRow* base = find(row.network, row.messages, kPipelined);
    return row.measured && base && base->wall > 0 ? row.wall / base->wall : 0;
}

void PeerReport::printTable() const {
    // A negative width aligns to the left, a positive one to the right. The rows below repeat
    // these widths, so a change here must be made there too.
    line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
             .arg(QStringLiteral("network"), -9)
             .arg(QStringLiteral("messages"), 8)
             .arg(QStringLiteral("client"), -14)
             .arg(QStringLiteral("wall s"), 9)
             .arg(QStringLiteral("x pipelined"), 11)
             .arg(QStringLiteral("CPU s"), 7)
             .arg(QStringLiteral("CPU us/msg"), 10)
             .arg(QStringLiteral("peak MiB"), 8));
    for (const PeerRow& r : rows_) {
        const QString head = QStringLiteral("%1 %2 %3 ").arg(r.network, -9).arg(r.messages, 8).arg(r.client, -14);
        // An unmeasured row shows its note where the figures would stand.
        if (!r.measured) {
            line(head + r.note);
            continue;
        }
        // CPU seconds become microseconds per message: 0.12 s over 100,000 messages is 1.2. An
        // unknown ratio, returned as zero, is shown as a dash.
        line(head + QStringLiteral("%1 %2 %3 %4 %5%6")
                        .arg(number(r.wall, 3), 9)
                        .arg(ratio(r) > 0 ? number(ratio(r), 2) : QStringLiteral("-"), 11)
                        .arg(number(r.cpu, 3), 7)
                        .arg(number(r.cpu * 1e6 / r.messages, 1), 10)
                        .arg(number(r.peakMiB, 1), 8)
                        .arg(r.note.isEmpty() ? QString() : QStringLiteral("  ") + r.note));
    }
    line(QStringLiteral("Messages: %1.").arg(storage_));
    if (!footnote_.isEmpty())
        line(footnote_);
}

bool PeerReport::writeCsv(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << "network,messages,client,wall_s,ratio_to_pipelined,cpu_s,cpu_us_per_message,peak_mib,process_s,"
           "storage,note\n";
    for (const PeerRow& r : rows_) {
        out << r.network << ',' << r.messages << ',' << r.client << ',';
        // Six fields, from wall_s to process_s; the five commas of the other branch leave the same
        // six empty. An unknown ratio is left empty here rather than written as a dash.
        if (r.measured)
            out << number(r.wall, 6) << ',' << (ratio(r) > 0 ? number(ratio(r), 4) : QString()) << ',' << number(r.cpu, 4) << ','
                << number(r.cpu * 1e6 / r.messages, 2) << ',' << number(r.peakMiB, 2) << ','
                << number(r.life, 6);
        else
            out << ",,,,,";
        out << ',' << storage_ << ',' << QString(r.note).replace(u',', u';') << '\n';
    }
    return true;
}

// The bound is a factor and is itself still within the target. With 1.05, 2.08 s against a floor
// of 2.00 s is 1.04x and met, while 2.20 s is 1.10x and not met.
void PeerReport::printAgainstFloor(const QString& network, int messages, double bound) const {
    const PeerRow* ours = find(network, messages, kPipelined);
    const PeerRow* floor = find(network, messages, QStringLiteral("floor"));
    const QString head = QStringLiteral("%1 %2: pipelined within %3x the floor: ").arg(network).arg(messages).arg(bound);
    if (!ours || !floor) {
        line(head + QStringLiteral("not measured"));
        return;
    }
    const double x = ours->wall / floor->wall;
    line(head + QStringLiteral("%1 (%2 s against %3 s, %4x)")
                    .arg(verdict(x <= bound), number(ours->wall, 3), number(floor->wall, 3), number(x, 2)));
}

// Compares the client's smallest and largest measured loopback mailboxes; sizes in between play no
// part. With fewer than two rows there is no growth to speak of, and nothing is printed.
void PeerReport::printGrowth(const QString& client, bool isTarget) const {
    QList<int> sizes;
    for (const PeerRow& r : rows_)
        if (r.measured && r.network == QLatin1String("loopback") && r.client == client)
            sizes << r.messages;
    std::sort(sizes.begin(), sizes.end());
    if (sizes.size() < 2)
        return;
    // Neither lookup can come back null: both sizes were taken from measured rows of this same
    // network and client.
    const PeerRow* small = find(QStringLiteral("loopback"), sizes.first(), client);
    const PeerRow* large = find(QStringLiteral("loopback"), sizes.last(), client);
    const double growth = large->peakMiB - small->peakMiB;
    // The difference cancels the CPU time that both runs spend whatever their size, such as
    // start-up. From 0.05 s at 10,000 messages to 0.14 s at 100,000, it is 0.09 s over 90,000
    // messages, or 1.0 us each.
    const double perMessage = (large->cpu - small->cpu) * 1e6 / (large->messages - small->messages);
    // A client that is not held to the targets gets the same figures without a verdict.
    const auto judged = [isTarget](bool met) { return isTarget ? QStringLiteral(": ") + verdict(met) : QString(); };
    // Each arg() call fills the lowest placeholders left, so the calls must follow the numbering.
    // Memory is judged by the size of the change: shrinking by more than 1 MiB is not flat either.
    line(QStringLiteral("loopback %1: peak memory %2 MiB at %3, %4 MiB at %5 (%6 MiB; flat within 1 MiB%7); "
                        "CPU per further message %8 us (at most 1.2 us%9)")
             .arg(client, number(small->peakMiB, 1))
             .arg(small->messages)
             .arg(number(large->peakMiB, 1))
             .arg(large->messages)
             .arg(number(growth, 1), judged(std::abs(growth) <= 1.0), number(perMessage, 2),
                  judged(perMessage <= 1.2)));
}

// Compares each client with itself, TLS against plain loopback at the same size, so 2.4 s against
// 2.0 s is 1.2x. Only the pipelined engine is judged; the other two are there for comparison and
// show a dash when either run is missing.
void PeerReport::printTls(int messages) const {
    const auto overPlain = [&](const QString& client) -> double {
        const PeerRow* tls = find(QStringLiteral("tls"), messages, client);
        const PeerRow* plain = find(QStringLiteral("loopback"), messages, client);
        return tls && plain ? tls->wall / plain->wall : 0;
    };
    const double ours = overPlain(kPipelined);
    const double mpop = overPlain(QStringLiteral("mpop"));
    const double off = overPlain(QStringLiteral("pelsaran-off"));
    const QString head = QStringLiteral("tls %1: pipelined within 1.3x plain: ").arg(messages);
    if (ours <= 0) {
        line(head + QStringLiteral("not measured"));
        return;
    }
    line(head + QStringLiteral("%1 (%2x; mpop %3x, pipelining off %4x)")
                    .arg(verdict(ours <= 1.3), number(ours, 2), mpop > 0 ? number(mpop, 2) : QStringLiteral("-"),
                         off > 0 ? number(off, 2) : QStringLiteral("-")));
}

void PeerReport::printFindings() const {
    QList<int> loopbackSizes;
    QStringList distances;
    // Unmeasured rows count here as well, so a size or distance that was planned but not run still
    // gets its line, saying "not measured".
    for (const PeerRow& r : rows_) {
        if (r.network == QLatin1String("loopback") && !loopbackSizes.contains(r.messages))
            loopbackSizes << r.messages;
        if (r.network.endsWith(QLatin1String("ms")) && !distances.contains(r.network))
            distances << r.network;
    }
    std::sort(loopbackSizes.begin(), loopbackSizes.end());
    line(QString());
    line(QStringLiteral("Targets:"));
    for (const int n : loopbackSizes)
        printAgainstFloor(QStringLiteral("loopback"), n, 1.05);
    printGrowth(kPipelined, true);
    // These two sizes are fixed, not taken from the rows, so each distance gets both lines even if
    // only one was run.
    for (const QString& network : distances)
        for (const int n : {10000, 100000})
            printAgainstFloor(network, n, 1.15);
    printTls(10000);

    line(QString());
    line(QStringLiteral("Also:"));
    printGrowth(QStringLiteral("pelsaran-off"), false);
    for (const int n : loopbackSizes) {
        const PeerRow* ours = find(QStringLiteral("loopback"), n, kPipelined);
        const PeerRow* mpop = find(QStringLiteral("loopback"), n, QStringLiteral("mpop"));
        // Unlike the targets, these comparisons are left out when either side is missing.
        if (ours && mpop)
            line(QStringLiteral("loopback %1: pipelined %2 s, mpop %3 s (no slower: %4)")
                     .arg(n)
                     .arg(number(ours->wall, 3), number(mpop->wall, 3), verdict(ours->wall <= mpop->wall)));
    }
    for (const QString& network : distances) {
        const PeerRow* ours = find(network, 10000, kPipelined);
        const PeerRow* poplib = find(network, 10000, QStringLiteral("poplib"));
        // At 0.4 s for the pipelined engine, poplib must take at least 20 s.
        if (ours && poplib)
            line(QStringLiteral("%1 10000: poplib %2 s = %3 x pipelined (at least 50x: %4)")
                     .arg(network, number(poplib->wall, 3), number(poplib->wall / ours->wall, 1),
                          verdict(poplib->wall >= 50 * ours->wall)));
    }
}

} // namespace plsr::bench
