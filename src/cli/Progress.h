#pragma once
// How the reading of the list and the deletions show while they run. On a terminal, one line on standard
// error redrawn in place, at most ten times a second whatever the mailbox size; elsewhere (a log, a pipe), a
// line at each tenth of the way. Both are pure: the caller gives the time and writes the text.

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

// What is under way, in the words of the progress: each has its own bar and its own tenths.
enum class ProgressStage {
    ReadingHeaders, // the list and the headers of a clean of chosen messages
    ReadingList,    // the list alone, for a choice that needs no header
    Marking,        // DELE commands answered
};

// "Reading message headers", "Marking messages for deletion", ...
QString stageText(ProgressStage stage);

class ProgressMilestones {
public:
    explicit ProgressMilestones(ProgressStage stage = ProgressStage::Marking) : stage_(stage) {}
    // "Reading message headers: 3000 of 10000" when done reaches the next tenth; else nothing.
    std::optional<QString> update(qint32 done, qint32 total);

private:
    ProgressStage stage_;
    int lastTenth_ = 0;
};

} // namespace plsr::cli
