#include "clean/Deletions.h"

#include "clean/SecureStart.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plsr {
namespace {

// Writes `verb`, " <no>\r\n" at `out` and returns the end: a batch of thousands is written in
// place, without a string for each command.
char* writeCommand(char* out, const char (&verb)[5], qint32 no) {
    std::memcpy(out, verb, 4);
    out[4] = ' ';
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

// The first `most` numbers of `set`.
MessageSet firstOf(const MessageSet& set, qint64 most) {
    for (const MessageSet::Run& run : set.runs()) {
        const qint64 inRun = qint64(run.last) - run.first + 1;
        if (most <= inRun)
            return set.within(1, qint32(run.first + most - 1));
        most -= inRun;
    }
    return set;
}

} // namespace

void Deletions::start() {
    CleanState& st = run_.state;
    plan_ = chosen_ ? chosen_->within(1, st.MsgCount) : MessageSet::range(1, st.MsgCount);
    if (batchSize_ > 0)
        plan_ = firstOf(plan_, batchSize_);
    sending_.rewind();
    answering_.rewind();
    planned_ = plan_.size();
    sent_ = 0;
    window_.start(planned_ * commandsPerMessage());
    takingContent_ = false;
    retrievedNotDeleted_ = 0;
    retrReplyNext_ = download_;
    st.MsgNo = 0;
    quitDue_ = false;
    if (planned_ == 0)
        return sendQuit(); // none of the numbers chosen is in the mailbox
    st.Step = AwaitDeleReply;
    refill();
}

void Deletions::setPaused(bool paused) {
    if (std::exchange(paused_, paused) == paused || paused || !run_.running())
        return;
    if (std::exchange(quitDue_, false))
        return sendQuit();
    // A message's content under way refills once it is complete.
    if (run_.state.Step == AwaitDeleReply && !takingContent_)
        refillWhenIdle();
}

void Deletions::refill() {
    if (paused_)
        return;
    CleanState& st = run_.state;
    const qint64 room =
        std::min<qint64>(window() - run_.outstanding(), planned_ * commandsPerMessage() - sent_);
    if (room <= 0)
        return;
    QByteArray batch(room * LongestDele, Qt::Uninitialized);
    char* out = batch.data();
    MessageSet::Walk walk = sending_;
    qint32 retrieved = retrievedNotDeleted_;
    qint32 no = 0;
    qint32 lastDeleted = st.MsgNo;
    for (qint64 i = 0; i < room; ++i) {
        if (download_ && retrieved == 0) {
            out = writeCommand(out, "RETR", no = retrieved = walk.next());
            continue;
        }
        no = download_ ? std::exchange(retrieved, 0) : walk.next();
        out = writeCommand(out, "DELE", lastDeleted = no);
    }
    batch.truncate(out - batch.constData());
    if (!run_.send(batch, run_.replyDeadline(), qint32(room)))
        return;
    sending_ = walk;
    retrievedNotDeleted_ = retrieved;
    sent_ += room;
    st.MsgNo = lastDeleted;
    // Of the numbers just sent, the status line shows the latest; a download shows each message
    // as its replies come, so that its texts keep their order however many are in flight.
    if (!download_)
        run_.window.showStatus(numberedText(u"Deleting message ", no, u""));
}

void Deletions::onReply(const QByteArray& reply) {
    if (std::exchange(retrReplyNext_, false))
        return onRetrReply(reply);
    retrReplyNext_ = download_;
    onDeleReply(reply);
}

void Deletions::onRetrReply(const QByteArray& reply) {
    answeringNo_ = answering_.next();
    if (!reply.startsWith('+')) {
        // Its DELE still goes: what the server does with it, the check shows.
        run_.window.showStatus(numberedText(u"Deleting message ", answeringNo_, u""));
        return refillWhenIdle();
    }
    run_.window.showStatus(numberedText(u"Downloading message ", answeringNo_, u""));
    takingContent_ = true;
    content_.clear();
    const qint64 most = 2 * run_.state.MsgBytes + MultiLineReply::MaxBodyBytes;
    content_.passOver(most);
    // The content is no reply of its own: it has the time its size needs, from its status line on.
    run_.startLongReply(most);
}

MultiLineReply::Progress Deletions::takeContent() {
    const MultiLineReply::Progress progress = content_.readFrom(run_.framer);
    if (progress == MultiLineReply::Progress::Complete) {
        takingContent_ = false;
        run_.window.showStatus(numberedText(u"Deleting message ", answeringNo_, u""));
        run_.longReplyDone();
        refillWhenIdle();
    } else if (progress == MultiLineReply::Progress::Pending) {
        (void)run_.longReplyGoesOn();
    }
    return progress;
}

void Deletions::refillWhenIdle() {
    // Replies that came in the same read are taken first, so that one write refills the window
    // for all of them.
    if (run_.outstanding() == 0 || run_.framer.pendingLines() == 0)
        refill();
}

void Deletions::onDeleReply(const QByteArray& reply) {
    CleanOutcome& tally = run_.tally;
    const qint32 no = download_ ? answeringNo_ : answering_.next();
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
    if (answered < planned_)
        return refillWhenIdle();
    sendQuit();
}

void Deletions::sendQuit() {
    if (paused_) {
        quitDue_ = true;
        return;
    }
    // The server removes the messages only now, and says whether it did.
    run_.state.Step = AwaitQuitReply;
    if (!run_.send(QByteArrayLiteral("QUIT\r\n"), quitDeadlineMs(run_.tally.marked, run_.replyDeadline())))
        return;
    run_.window.showStatus(QStringLiteral("Waiting for the server to remove the messages"));
    // The next session's connection is made while the server removes the messages; its login
    // waits for QUIT's "+": until then the mailbox is locked.
    CleanOutcome ifConfirmed = run_.outcome(CleanEnd::Deleted);
    ifConfirmed.quitConfirmed = true;
    if (run_.window.followsAtOnce(ifConfirmed))
        run_.connection.openAhead(tlsFromFirstByte(run_) ? run_.state.POPHost : QString(),
                                  run_.request.caFile);
}

} // namespace plsr
