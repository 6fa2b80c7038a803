/*
 * Turns a fixed list of measurements into a text table, a CSV file and a list of targets marked
 * met or not. Nearly every comparison goes through find(), which looks up a row by network, size
 * and client, and floorOf(), which names the baseline for a client. The table and the CSV show the
 * plain ratio to that baseline, while the findings apply a bound and sometimes an allowance in
 * seconds. Nothing here changes the rows, so the outputs can be asked for in any order.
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

// Fixed notation with a decimal point whatever the locale, so a number cannot add a comma to a CSV
// row.
QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
}

QString verdict(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

} // namespace

// A row that was not run counts as absent, and the first match wins if a key occurs twice. The
// pointer leads into rows_ and is good only as long as the report lives.
const PeerRow* PeerReport::find(const QString& network, int messages, const QString& client) const {
    for (const PeerRow& r : rows_)
        if (r.measured && r.network == network && r.messages == messages && r.client == client)
            return &r;
    return nullptr;
}

// The test for a floor has to come first: "floor-list" also ends in "-list" and would otherwise be
// measured against itself.
QString floorOf(const QString& client) {
    if (client.startsWith(QLatin1String("floor")))
        return QString();
    if (client.endsWith(QLatin1String("-list")) || client.endsWith(QLatin1String("-from")))
        return kListFloor;
    if (client.endsWith(QLatin1String("-larger")))
        return kSizesFloor;
    return kFloor;
}

double PeerReport::ratio(const PeerRow& row) const {
    const QString floor = floorOf(row.client);
    const PeerRow* base = floor.isEmpty() ? nullptr : find(row.network, row.messages, floor);
    // A baseline of zero seconds is treated like a missing one, which avoids the division; callers
    // print the resulting 0 as "-" or as an empty field.
    return row.measured && base && base->wall > 0 ? row.wall / base->wall : 0;
}

void PeerReport::printTable() const {
    line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
             .arg(QStringLiteral("network"), -9)
             .arg(QStringLiteral("messages"), 8)
             .arg(QStringLiteral("client"), -20)
             .arg(QStringLiteral("wall s"), 9)
             .arg(QStringLiteral("x floor"), 11)
             .arg(QStringLiteral("CPU s"), 7)
             .arg(QStringLiteral("CPU us/msg"), 10)
             .arg(QStringLiteral("peak MiB"), 8));
    for (const PeerRow& r : rows_) {
        // The head is built apart because a row that was not run shares it and then has only its
        // note. The widths repeat those of the title line and must change together with them; a
        // negative width aligns to the left.
        const QString head =
            QStringLiteral("%1 %2 %3 ").arg(r.network, -9).arg(r.messages, 8).arg(r.client, -20);
        if (!r.measured) {
            line(head + r.note);
            continue;
        }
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
    out << "network,messages,client,wall_s,ratio_to_floor,cpu_s,cpu_us_per_message,peak_mib,process_s,"
           "storage,note\n";
    for (const PeerRow& r : rows_) {
        out << r.network << ',' << r.messages << ',' << r.client << ',';
        if (r.measured)
            out << number(r.wall, 6) << ',' << (ratio(r) > 0 ? number(ratio(r), 4) : QString()) << ','
                << number(r.cpu, 4) << ',' << number(r.cpu * 1e6 / r.messages, 2) << ','
                << number(r.peakMiB, 2) << ',' << number(r.life, 6);
        else
            out << ",,,,,";
        // Fields are not quoted, so a comma inside the note would start a new column.
        out << ',' << storage_ << ',' << QString(r.note).replace(u',', u';') << '\n';
    }
    return true;
}

void PeerReport::printAgainstFloor(const QString& network, int messages, const QString& client, double bound,
                                   double plusSeconds) const {
    const PeerRow* ours = find(network, messages, client);
    const PeerRow* floor = find(network, messages, floorOf(client));
    QString head = QStringLiteral("%1 %2: %3 within %4x %5")
                       .arg(network)
                       .arg(messages)
                       .arg(client)
                       .arg(bound)
                       .arg(floorOf(client));
    if (plusSeconds > 0)
        head += QStringLiteral(" + %1 s").arg(plusSeconds);
    head += QStringLiteral(": ");
    if (!ours || !floor) {
        line(head + QStringLiteral("not measured"));
        return;
    }
    const double x = ours->wall / floor->wall;
    // The verdict includes the allowance, but the printed factor does not. With a floor of 2.0 s,
    // a bound of 1.10 and 0.1 s added, the limit is 2.3 s: a run of 2.28 s is met although it
    // shows 1.14x.
    line(head + QStringLiteral("%1 (%2 s against %3 s, %4x)")
                    .arg(verdict(ours->wall <= bound * floor->wall + plusSeconds), number(ours->wall, 3),
                         number(floor->wall, 3), number(x, 2)));
}

void PeerReport::printMemory(const QString& client, double limitMiB) const {
    QList<int> sizes;
    for (const PeerRow& r : rows_)
        if (r.measured && r.network == QLatin1String("loopback") && r.client == client)
            sizes << r.messages;
    std::sort(sizes.begin(), sizes.end());
    if (sizes.isEmpty())
        return;
    QStringList peaks;
    double most = 0;
    for (const int n : sizes) {
        // Cannot be null: each size was collected from a measured loopback row of this same
        // client.
        const PeerRow* r = find(QStringLiteral("loopback"), n, client);
        peaks << QStringLiteral("%1 MiB at %2").arg(number(r->peakMiB, 1)).arg(n);
        most = std::max(most, r->peakMiB);
    }
    // The largest peak decides: 18.0, 24.5 and 25.9 MiB meet a limit of 26, while one size at 26.3
    // would fail the client.
    line(QStringLiteral("loopback %1: peak memory %2 (at most %3 MiB: %4)")
             .arg(client, peaks.join(QStringLiteral(", ")))
             .arg(limitMiB)
             .arg(verdict(most <= limitMiB)));
}

void PeerReport::printTls(int messages) const {
    const PeerRow* tls = find(QStringLiteral("tls"), messages, kNoRoundsClient);
    const PeerRow* plain = find(QStringLiteral("loopback"), messages, kNoRoundsClient);
    const QString head =
        QStringLiteral("tls %1: %2 with a CA file within 1.10x plain: ").arg(messages).arg(kNoRoundsClient);
    if (!tls || !plain) {
        line(head + QStringLiteral("not measured"));
        return;
    }
    // Both runs are of the same client at the same size, so the ratio shows what TLS adds; no
    // seconds are allowed on top.
    const double x = tls->wall / plain->wall;
    line(head + QStringLiteral("%1 (%2 s against %3 s, %4x)")
                    .arg(verdict(x <= 1.10), number(tls->wall, 3), number(plain->wall, 3), number(x, 2)));
}

void PeerReport::printFindings() const {
    QList<int> sizes;
    QStringList networks;
    // Rows that were not run count here too; the lookups below sort them out. Networks keep the
    // order in which they first appear.
    for (const PeerRow& r : rows_) {
        if (!sizes.contains(r.messages))
            sizes << r.messages;
        if (!networks.contains(r.network))
            networks << r.network;
    }
    std::sort(sizes.begin(), sizes.end());
    line(QString());
    line(QStringLiteral("Targets:"));
    for (const QString& network : networks) {
        const bool distant = network.endsWith(QLatin1String("ms"));
        // The name carries the delay one way: "25ms" gives 2 * 25 / 1000 = 0.05 s for a round
        // trip.
        const double roundTrip = distant ? 2 * network.chopped(2).toDouble() / 1000 : 0;
        for (const int n : sizes) {
            // Without a measured deleting floor the whole pair of network and size is passed over,
            // the listing and size targets included.
            if (!find(network, n, kFloor))
                continue;
            if (distant) {
                printAgainstFloor(network, n, kNoRoundsClient, n >= 1000000 ? 1.05 : 1.10, 0);
                // The check after QUIT costs one round trip beyond the server's own time, from
                // the command line and from the window alike.
                printAgainstFloor(network, n, kPipelined, 1.10, roundTrip);
                if (find(network, n, QStringLiteral("window")))
                    printAgainstFloor(network, n, QStringLiteral("window"), 1.10, roundTrip);
            }
            // These are judged on networks without a delay as well, each against its own floor. A
            // client that was not run gets no line here, but one whose own floor is missing is
            // reported as not measured.
            for (const QString& shown :
                 {QStringLiteral("plsr-clean-list"), QStringLiteral("plsr-clean-larger")})
                if (find(network, n, shown))
                    printAgainstFloor(network, n, shown, 1.10, 0);
        }
    }
    printTls(10000);
    // A whole mailbox costs the same at any size; a list is written as it comes; a chosen clean
    // keeps little more than each message's identity.
    printMemory(kNoRoundsClient, 26);
    printMemory(kPipelined, 26);
    printMemory(QStringLiteral("plsr-clean-list"), 60);
    printMemory(QStringLiteral("plsr-clean-larger"), 150);
    printMemory(QStringLiteral("plsr-clean-from"), 150);
}

} // namespace plsr::bench
