#pragma once
// How the deletions show while they run. On a terminal, one line on standard error redrawn in
// place, at most ten times a second whatever the mailbox size; elsewhere (a log, a pipe), a line
// at each tenth of the way. Both are pure: the caller gives the time and writes the text.

#include <QString>
#include <optional>

namespace plsr::cli {

// "[#########...........]  450/1000  312 msg/s  0:02 left"
QString progressBar(qint32 done, qint32 total, qint64 elapsedMs, int width = 24);

class ProgressBar {
public:
    static constexpr qint64 kMinIntervalMs = 100;

    // The bar to draw now, or nothing when the last one is too recent. The last message is
    // always drawn, so that the bar ends complete.
    std::optional<QString> update(qint32 done, qint32 total, qint64 nowMs);

private:
    std::optional<qint64> startMs_;
    std::optional<qint64> lastDrawMs_;
};

class ProgressMilestones {
public:
    // "300 of 1000 DELE command(s) answered (30%)" when done reaches the next tenth; else nothing.
    std::optional<QString> update(qint32 done, qint32 total);

private:
    int lastTenth_ = 0;
};

} // namespace plsr::cli
