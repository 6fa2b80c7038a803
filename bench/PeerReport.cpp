#include "PeerReport.h"

#include <QFile>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace plsr::bench {

namespace {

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

const PeerRow* PeerReport::find(const QString& network, int messages, const QString& client) const {
    for (const PeerRow& r : rows_)
        if (r.measured && r.network == network && r.messages == messages && r.client == client)
            return &r;
    return nullptr;
}

double PeerReport::ratio(const PeerRow& row) const {
    const PeerRow* base = find(row.network, row.messages, kPipelined);
    return row.measured && base && base->wall > 0 ? row.wall / base->wall : 0;
}

void PeerReport::printTable() const {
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
    out << "network,messages,client,wall_s,ratio_to_pipelined,cpu_s,cpu_us_per_message,peak_mib,process_s,"
           "storage,note\n";
    for (const PeerRow& r : rows_) {
        out << r.network << ',' << r.messages << ',' << r.client << ',';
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

void PeerReport::printFindings() const {
    QList<int> sizes;
    for (const PeerRow& r : rows_)
        if (!sizes.contains(r.messages))
            sizes << r.messages;
    std::sort(sizes.begin(), sizes.end());
    line(QString());
    for (const QString& client : {kPipelined, QStringLiteral("pelsaran-off")}) {
        const PeerRow* small = find(QStringLiteral("loopback"), sizes.value(0), client);
        const PeerRow* large = find(QStringLiteral("loopback"), sizes.value(sizes.size() - 1), client);
        if (!small || !large || small == large)
            continue;
        const double growth = (large->peakMiB - small->peakMiB) / small->peakMiB * 100;
        const double perMessage = (large->cpu - small->cpu) * 1e6 / (large->messages - small->messages);
        line(QStringLiteral("%1: peak memory %2 MiB at %3, %4 MiB at %5 (%6%, flat within 10%: %7); "
                            "CPU per further message %8 us")
                 .arg(client, number(small->peakMiB, 1))
                 .arg(small->messages)
                 .arg(number(large->peakMiB, 1))
                 .arg(large->messages)
                 .arg(number(growth, 1), verdict(std::abs(growth) <= 10), number(perMessage, 2)));
    }
    for (const int n : {10000, 100000}) {
        const PeerRow* ours = find(QStringLiteral("loopback"), n, kPipelined);
        const PeerRow* mpop = find(QStringLiteral("loopback"), n, QStringLiteral("mpop"));
        const PeerRow* floor = find(QStringLiteral("loopback"), n, QStringLiteral("floor"));
        if (ours && mpop && floor)
            line(QStringLiteral("loopback %1: pipelined %2 s, mpop %3 s (no slower: %4), floor %5 s "
                                "(within 1.2x: %6, %7x)")
                     .arg(n)
                     .arg(number(ours->wall, 3), number(mpop->wall, 3), verdict(ours->wall <= mpop->wall),
                          number(floor->wall, 3), verdict(ours->wall <= 1.2 * floor->wall),
                          number(ours->wall / floor->wall, 2)));
    }
    const PeerRow* slow = find(QStringLiteral("proxy"), 10000, kPipelined);
    const PeerRow* fast = find(QStringLiteral("loopback"), 10000, kPipelined);
    const PeerRow* poplib = find(QStringLiteral("proxy"), 10000, QStringLiteral("poplib"));
    if (slow && fast) {
        const double bound = 1.5 * (fast->wall + 5 * roundTrip_);
        line(QStringLiteral("proxy 10000: pipelined %1 s, bound 1.5 x (%2 s + 5 x %3 s) = %4 s: %5")
                 .arg(number(slow->wall, 3), number(fast->wall, 3), number(roundTrip_, 3), number(bound, 3),
                      verdict(slow->wall <= bound)));
    }
    if (slow && poplib)
        line(QStringLiteral("proxy 10000: poplib %1 s = %2 x pipelined (at least 50x: %3)")
                 .arg(number(poplib->wall, 3), number(poplib->wall / slow->wall, 1),
                      verdict(poplib->wall >= 50 * slow->wall)));
}

} // namespace plsr::bench
