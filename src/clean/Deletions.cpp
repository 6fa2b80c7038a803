#include "clean/Deletions.h"

#include "platform/core/TextRules.h"

#include <algorithm>

namespace plsr {

void Deletions::start() {
    run_.state.MsgNo = 0;
    run_.state.Step = AwaitDeleReply;
    refill();
}

void Deletions::refill() {
    CleanState& st = run_.state;
    const qint32 room = std::min(window_ - run_.outstanding(), st.MsgCount - st.MsgNo);
    if (room <= 0)
        return;
    QByteArray batch;
    batch.reserve(room * LongestDele);
    for (qint32 no = st.MsgNo + 1; no <= st.MsgNo + room; ++no)
        batch += "DELE " + QByteArray::number(no) + "\r\n";
    if (!run_.send(batch, ReplyDeadlineMs, room))
        return;
    st.MsgNo += room;
    // Of the numbers just sent, the status line shows the latest.
    run_.window.showStatus(QStringLiteral("Deleting message ") + intToStr(st.MsgNo));
}

void Deletions::onReply(const QString& reply) {
    CleanState& st = run_.state;
    // A refused DELE still counts, so that the others go ahead; the final box tells the truth.
    if (reply.startsWith(u'+'))
        ++run_.tally.marked;
    else
        ++run_.tally.refused;
    const qint32 answered = run_.tally.marked + run_.tally.refused;
    run_.window.showProgress(answered, st.MsgCount);
    run_.window.showStatus(QStringLiteral("Message ") + intToStr(answered) + QStringLiteral(" deleted"));
    if (answered < st.MsgCount) {
        // Replies that came in the same read are taken first, so that one write refills the
        // window for all of them.
        if (run_.outstanding() == 0 || run_.framer.pendingLines() == 0)
            refill();
        return;
    }
    // The server removes the messages only now, and says whether it did.
    st.Step = AwaitQuitReply;
    if (run_.send(QByteArrayLiteral("QUIT\r\n"), quitDeadlineMs(run_.tally.marked)))
        run_.window.showStatus(QStringLiteral("Waiting for the server to remove the messages"));
}

} // namespace plsr
