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
    double wall = 0;       // connect to the reply to QUIT (a client that does not say: its process's life)
    double life = 0;       // the process's life, start-up and exit included
    double cpu = 0;
    double peakMiB = 0;
    QString note;
};

// The client every ratio refers to: the engine with pipelining on where the server allows it.
inline const QString kPipelined = QStringLiteral("pelsaran-auto");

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
    double ratio(const PeerRow& row) const; // wall over the pipelined engine's; 0 when unknown
    void printAgainstFloor(const QString& network, int messages, double bound) const;
    void printGrowth(const QString& client, bool isTarget) const;
    void printTls(int messages) const;

    QList<PeerRow> rows_;
    QString storage_;
    QString footnote_;
};

} // namespace plsr::bench
