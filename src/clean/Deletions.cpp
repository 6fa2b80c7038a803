#include "clean/Deletions.h"


#include <algorithm>
#include <cstring>

namespace plsr {
namespace {

// Writes "DELE <no>\r\n" at `out` and returns the end: a batch of thousands is written in place,
// without a string for each command.
char* writeDele(char* out, qint32 no) {
    std::memcpy(out, "DELE ", 5);
    out += 5;
    char digits[10];
    int n = 0;
    for (quint32 rest = quint32(no); n == 0 || rest != 0; rest /= 10)
        digits[n++] = char('0' + rest % 10);
    while (n > 0)
        *out++ = digits[--n];
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// `before`, the number and `after` in one allocation: a status line of this kind is shown for
// every message.
template <qsizetype BeforeSize, qsizetype AfterSize>
QString numberedText(const char16_t (&before)[BeforeSize], qint32 no, const char16_t (&after)[AfterSize]) {
    char16_t digits[10];
    qsizetype n = 0;
    for (quint32 rest = quint32(no); n == 0 || rest != 0; rest /= 10)
        digits[n++] = char16_t(u'0' + rest % 10);
    QString text(BeforeSize - 1 + n + AfterSize - 1, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    out = std::copy_n(before, BeforeSize - 1, out);
    while (n > 0)
        *out++ = digits[--n];
    std::copy_n(after, AfterSize - 1, out);
    return text;
}

} // namespace

void Deletions::start() {
    CleanState& st = run_.state;
    plan_ = chosen_ ? chosen_->within(1, st.MsgCount) : MessageSet::range(1, st.MsgCount);
    sending_.rewind();
    answering_.rewind();
    planned_ = plan_.size();
    sent_ = 0;
    window_ = PipelineWindow;
    answeredInWindow_ = 0;
    st.MsgNo = 0;
    if (planned_ == 0)
        return sendQuit(); // none of the numbers chosen is in the mailbox
    st.Step = AwaitDeleReply;
    refill();
}

void Deletions::refill() {
    CleanState& st = run_.state;
    const qint64 room = std::min<qint64>(window() - run_.outstanding(), planned_ - sent_);
    if (room <= 0)
        return;
    QByteArray batch(room * LongestDele, Qt::Uninitialized);
    char* out = batch.data();
    MessageSet::Walk walk = sending_;
    qint32 no = 0;
    for (qint64 i = 0; i < room; ++i)
        out = writeDele(out, no = walk.next());
    batch.truncate(out - batch.constData());
    if (!run_.send(batch, ReplyDeadlineMs, qint32(room)))
        return;
    sending_ = walk;
    sent_ += room;
    st.MsgNo = no;
    // Of the numbers just sent, the status line shows the latest.
    run_.window.showStatus(numberedText(u"Deleting message ", st.MsgNo, u""));
}

void Deletions::grow() {
    answeredInWindow_ = 0;
    if (window_ == MaxWindow)
        return;
    window_ = std::min(2 * window_, MaxWindow);
    // Room for the replies to the larger window, before any of them is sent.
    run_.limitInput(window_);
}

void Deletions::onReply(const QByteArray& reply) {
    CleanOutcome& tally = run_.tally;
    const qint32 no = answering_.next();
    // A refused DELE still counts, so that the others go ahead; the final box tells the truth.
    if (reply.startsWith('+')) {
        ++tally.marked;
        tally.markedNumbers.append(no);
    } else {
        ++tally.refused;
        tally.refusedNumbers.append(no);
    }
    const qint32 answered = tally.marked + tally.refused;
    run_.window.showProgress(answered, qint32(planned_));
    run_.window.showStatus(numberedText(u"Message ", no, u" deleted"));
    if (pipelined_ && ++answeredInWindow_ == window_)
        grow();
    if (answered < planned_) {
        // Replies that came in the same read are taken first, so that one write refills the
        // window for all of them.
        if (run_.outstanding() == 0 || run_.framer.pendingLines() == 0)
            refill();
        return;
    }
    sendQuit();
}

void Deletions::sendQuit() {
    // The server removes the messages only now, and says whether it did.
    run_.state.Step = AwaitQuitReply;
    if (run_.send(QByteArrayLiteral("QUIT\r\n"), quitDeadlineMs(run_.tally.marked)))
        run_.window.showStatus(QStringLiteral("Waiting for the server to remove the messages"));
}

} // namespace plsr
