#pragma once
// The DELE commands of a clean and the QUIT after them. One at a time, or, where the server lists
// PIPELINING after the login (RFC 2449), a window of them unanswered at once: the replies come in
// the order of the commands, so the k-th reply answers DELE k. QUIT goes out only after the reply
// to the last DELE.

#include "clean/CleanRun.h"

#include <QString>

namespace plsr {

class Deletions {
public:
    // Unanswered commands wait in the server's receive buffer until it reads them. Keeping them
    // to 16 KiB, well below the 64 KiB or more that a receiving end buffers by default (Linux:
    // 128 KiB), means that they fit there even when the server stops reading while it answers,
    // so that neither side can wait on the other's full buffer. Over a link with a 20 ms round
    // trip, 963 commands in flight keep up with a server that marks 48,000 messages a second.
    static constexpr qsizetype MaxUnansweredBytes = 16 * 1024;
    static constexpr qsizetype LongestDele = 17; // "DELE 2147483647\r\n"
    static constexpr qint32 PipelineWindow = qint32(MaxUnansweredBytes / LongestDele);

    explicit Deletions(CleanRun& run) : run_(run) {}

    // How many DELE may be unanswered: PipelineWindow with pipelining, otherwise 1.
    void setPipelined(bool pipelined) { window_ = pipelined ? PipelineWindow : 1; }
    qint32 window() const { return window_; }

    // STAT has counted the messages (at least one) and the user has agreed: the first DELE go out.
    void start();
    // The reply to the oldest DELE outstanding.
    void onReply(const QString& reply);

private:
    // Sends as many DELE as the window has room for, in one write.
    void refill();

    CleanRun& run_;
    qint32 window_ = 1;
};

} // namespace plsr
