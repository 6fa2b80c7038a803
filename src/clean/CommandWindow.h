#pragma once
// How many pipelined commands may be unanswered at once: DELE (and RETR) while deleting, TOP while
// the list of messages is read. One at a time without PIPELINING; with it, from the first write
// on, as many as the run has, up to Max (Deletions.h says why that figure). The input the dialogue
// holds follows the window (InputLimit.h).

#include <QtGlobal>

namespace plsr {

class CleanRun;

class CommandWindow {
public:
    // "DELE 2147483647\r\n"; "TOP 2147483647 0\r\n" is one byte longer, which the margin of
    // MaxUnansweredBytes covers.
    static constexpr qsizetype LongestCommand = 17;
    static constexpr qsizetype MaxUnansweredBytes = 4 * 1024 * 1024;
    static constexpr qint32 Max = qint32(MaxUnansweredBytes / LongestCommand);

    explicit CommandWindow(CleanRun& run) : run_(run) {}

    void setPipelined(bool pipelined) { pipelined_ = pipelined; }
    bool pipelined() const { return pipelined_; }
    // How many commands may be unanswered now.
    qint32 size() const { return pipelined_ ? window_ : 1; }
    // A run of `commands` commands starts: the window is as large as it will be, and the input
    // limit has room for its replies before the first of them is sent.
    void start(qint64 commands);

private:
    CleanRun& run_;
    bool pipelined_ = false;
    qint32 window_ = 1;
};

} // namespace plsr
