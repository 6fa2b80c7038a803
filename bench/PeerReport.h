#pragma once
// The results of bench_peers: one row per client run, printed as a table, written as CSV, and
// weighed against the targets the pipelined engine is held to, each said to be met or not.

#include <QList>
#include <QString>

namespace plsr::bench {

struct PeerRow {
    QString network; // "loopback", "tls" (implicit, on loopback) or "<N>ms" (the proxy's delay each way)
    int messages = 0;
    QString client;
    bool measured = false; // false: not run (see note)
    double wall = 0;       // the process's life; the window's: from its button to the button's return
    double life = 0;       // the process's life, start-up and exit included
    double cpu = 0;
    double peakMiB = 0;
    QString note;
};

// plsr-clean as shipped: pipelining where the server allows it, and the check after QUIT.
inline const QString kPipelined = QStringLiteral("plsr-clean");
// The floors every ratio refers to: deleting, reading the list, and choosing by size.
inline const QString kFloor = QStringLiteral("floor");
inline const QString kListFloor = QStringLiteral("floor-list");
inline const QString kSizesFloor = QStringLiteral("floor-sizes");
// Which floor a client is held to: the listing's for --list, the sizes' for --larger-than, the
// deleting one for the others (over TLS too: the plain floor, so that TLS shows what it costs).
QString floorOf(const QString& client);
// The session alone, without the check: what the targets against the floor measure.
inline const QString kNoRoundsClient = QStringLiteral("plsr-clean-norounds");

class PeerReport {
public:
    PeerReport(QList<PeerRow> rows, QString storage, QString footnote)
        : rows_(std::move(rows)), storage_(std::move(storage)), footnote_(std::move(footnote)) {}

    void printTable() const;
    bool writeCsv(const QString& path) const;
    // The targets: against the floor on loopback and at a distance, TLS against plain, memory
    // and CPU per message from the smallest mailbox to the largest.
    void printFindings() const;

private:
    const PeerRow* find(const QString& network, int messages, const QString& client) const;
    double ratio(const PeerRow& row) const; // wall over its floor's; 0 when unknown or a floor
    // `client` within `bound` times its floor, plus `plusSeconds`.
    void printAgainstFloor(const QString& network, int messages, const QString& client, double bound,
                           double plusSeconds) const;
    void printMemory(const QString& client, double limitMiB) const;
    void printTls(int messages) const;

    QList<PeerRow> rows_;
    QString storage_;
    QString footnote_;
};

} // namespace plsr::bench
