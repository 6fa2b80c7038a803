#pragma once
// How many pipelined commands may be unanswered at once: DELE (and RETR) while deleting, TOP while
// the list of messages is read. One at a time without PIPELINING; with it, a window that starts
// at First and doubles each time a whole window of replies has come back, up to Max (Deletions.h
// says why those figures). The input the dialogue holds grows with the window (InputLimit.h).

#include <QtGlobal>

namespace plsr {

class CleanRun;

class CommandWindow {
public:
    // "DELE 2147483647\r\n"; "TOP 2147483647 0\r\n" is one byte longer, which the margin of
    // MaxUnansweredBytes covers.
    static constexpr qsizetype LongestCommand = 17;
    // 16 KiB of commands, what a receiving end buffers at the very least.
    static constexpr qint32 First = qint32(16 * 1024 / LongestCommand);
    static constexpr qsizetype MaxUnansweredBytes = 512 * 1024;
    static constexpr qint32 Max = qint32(MaxUnansweredBytes / LongestCommand);

    explicit CommandWindow(CleanRun& run) : run_(run) {}

    void setPipelined(bool pipelined) { pipelined_ = pipelined; }
    bool pipelined() const { return pipelined_; }
    // How many commands may be unanswered now.
    qint32 size() const { return pipelined_ ? window_ : 1; }
    // A new run of commands starts from the first window.
    void restart();
    // One more reply has come.
    void answered();

private:
    CleanRun& run_;
    bool pipelined_ = false;
    qint32 window_ = First;
    qint32 answeredInWindow_ = 0;
};

} // namespace plsr
