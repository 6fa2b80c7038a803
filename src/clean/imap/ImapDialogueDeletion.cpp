// The deletions over IMAP: pipelined chunks of UID STORE, then, once every one is answered, UID
// EXPUNGE of what they marked; at Gmail the moves to the Trash and the expunge there.

#include "clean/imap/ImapBatch.h"
#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapMailboxName.h"
#include "clean/imap/ImapSpecialFolder.h"
#include "clean/imap/ImapUidSet.h"
#include "platform/core/TextRules.h"

#include <algorithm>
#include <limits>

namespace plsr {

void ImapDialogue::deleteUids() {
    // A choice's rows go with the UIDs in the same order: the rounds learn which rows went.
    const MessageList& rows = run_.tally.deletedMessages;
    numbers_.clear();
    markedNos_.clear();
    refusedNos_.clear();
    if (rows.size() == uids_.size())
        for (const MessageSummary& row : rows)
            numbers_.push_back(row.number);
    ImapBatch batch = takeImapBatch(run_.request, *uidValidity_, uids_, numbers_);
    run_.tally.leftOut = batch.leftOut;
    run_.tally.markedIds = std::move(batch.ids);
    if (uids_.empty()) {
        expungesConfirmed_ = true; // all the folder holds was deleted by earlier batches
        return logout();
    }
    total_ = qint32(uids_.size());
    // From the first expunge (or move) on, the deletions may have taken effect: a connection lost
    // then leaves them in doubt, as a QUIT without its reply does. Until then, as POP3's DELE,
    // the STOREs only mark: nothing is removed yet.
    run_.state.Step = listed("X-GM-EXT-1") ? AwaitQuitReply : AwaitDeleReply;
    deleting_ = run_.state.Step == AwaitQuitReply;
    run_.window.showProgress(0, total_);
    // At Gmail an expunge in INBOX only archives: a message is deleted by moving it to the
    // Trash folder and expunging it there.
    if (listed("X-GM-EXT-1")) {
        trash_.clear();
        return send(Command::List, imapSpecialUseList(capabilities_), QStringLiteral("LIST"));
    }
    startStage(Stage::Expunge);
}

void ImapDialogue::startStage(Stage stage) {
    stage_ = stage;
    chunks_.clear();
    expunges_.clear();
    nextExpunge_ = expungesDone_ = 0;
    // A move is answered with the UIDs it gave each message (COPYUID): at most ChunkUids of them.
    const std::size_t most =
        stage == Stage::MoveToTrash ? ChunkUids : std::numeric_limits<std::size_t>::max();
    for (const UidChunk& c : chunkUidRuns(uids_.data(), uids_.size(), most, SetRuns, SetOctets))
        chunks_.push_back(Chunk{c.first, c.count, false, false});
    nextChunk_ = chunksDone_ = 0;
    sendChunks();
}

void ImapDialogue::appendChunk(QByteArray& batch, std::size_t index) {
    const Chunk& c = chunks_[index];
    const QByteArray set = imapUidSet(uids_.data() + c.first, c.count);
    // The server changes every message named before it answers.
    const int deadlineMs = quitDeadlineMs(qint32(c.count), replyDeadline());
    if (stage_ == Stage::MoveToTrash)
        return queue(batch, Command::Move, "UID MOVE " + set + ' ' + imapQuoted(trash_), index, deadlineMs);
    queue(batch, Command::Store, "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", index, deadlineMs);
}

void ImapDialogue::sendChunks() {
    if (throttled_)
        return; // the server asked to slow down: nothing new until the wait is over
    QByteArray batch;
    while (nextChunk_ < chunks_.size() && sent_.size() < std::size_t(PipelineCommands))
        appendChunk(batch, nextChunk_++);
    if (batch.isEmpty())
        return;
    const Chunk& last = chunks_[nextChunk_ - 1];
    run_.window.showStatus(
        (stage_ == Stage::MoveToTrash
             ? QStringLiteral("Moving message(s) to ") + imapMailboxShown(trash_) + QStringLiteral(" up to ")
             : QStringLiteral("Deleting message(s) up to ")) +
        intToStr(qint32(last.first + last.count)) + QStringLiteral(" of ") + intToStr(qint32(uids_.size())));
    flush(batch);
}

void ImapDialogue::startExpunges() {
    // Runs of chunks whose STOREs were answered "OK", each written as few sets as the caps allow:
    // the whole folder is often one "UID EXPUNGE 1:100000", and a server expunges once.
    expunges_.clear();
    for (std::size_t k = 0; k < chunks_.size();) {
        if (!chunks_[k].stored) {
            ++k;
            continue;
        }
        const std::size_t first = chunks_[k].first;
        std::size_t end = first;
        for (; k < chunks_.size() && chunks_[k].stored; ++k)
            end = chunks_[k].first + chunks_[k].count;
        for (const UidChunk& c : chunkUidRuns(uids_.data() + first, end - first,
                                              std::numeric_limits<std::size_t>::max(), SetRuns, SetOctets))
            expunges_.push_back(Chunk{first + c.first, c.count, true, false});
    }
    nextExpunge_ = expungesDone_ = 0;
    if (expunges_.empty()) {
        expungesConfirmed_ = true; // every STORE refused: nothing is marked, nothing to expunge
        return logout();
    }
    run_.state.Step = AwaitQuitReply;
    deleting_ = true;
    sendExpunges();
}

void ImapDialogue::sendExpunges() {
    if (throttled_)
        return;
    QByteArray batch;
    while (nextExpunge_ < expunges_.size() && sent_.size() < std::size_t(PipelineCommands)) {
        const Chunk& e = expunges_[nextExpunge_];
        queue(batch, Command::Expunge, "UID EXPUNGE " + imapUidSet(uids_.data() + e.first, e.count),
              nextExpunge_, quitDeadlineMs(qint32(e.count), replyDeadline()));
        ++nextExpunge_;
    }
    flush(batch);
}

void ImapDialogue::expungeAnswered(const ImapResponse& r, const Sent& sent) {
    const Chunk& e = expunges_[sent.chunk];
    const bool ok = r.status == ImapResponse::Status::Ok;
    (ok ? marked_ : refused_) += qint32(e.count);
    noteNumbers(e.first, e.count, ok);
    tellCounts();
    run_.window.showStatus(intToStr(marked_ + refused_) + QStringLiteral(" of ") + intToStr(total_) +
                           QStringLiteral(" message(s) deleted"));
    run_.window.showProgress(marked_ + refused_, total_);
    if (++expungesDone_ < expunges_.size())
        return sendExpunges();
    expungesConfirmed_ = true;
    logout();
}

void ImapDialogue::resume() {
    if (nextUnflag_ < unflags_.size())
        return sendUnflags();
    if (nextExpunge_ < expunges_.size())
        return sendExpunges();
    if (nextChunk_ < chunks_.size())
        return sendChunks();
    if (listing_)
        return sendFetches();
}

void ImapDialogue::folderListed(const ImapResponse& r) {
    // (\HasNoChildren \Trash) "/" "[Gmail]/Bin": the folder's name is the server's own, localised.
    if (const std::optional<QByteArray> trash = imapSpecialFolder(r, "\\Trash"))
        trash_ = *trash;
}

void ImapDialogue::trashListed(const ImapResponse& r) {
    if (r.status != ImapResponse::Status::Ok || trash_.isEmpty() || !listed("MOVE"))
        return unexpected(&r); // no folder to delete into, or no way to move there
    const QString folder = run_.request.folder.isEmpty() ? QStringLiteral("INBOX") : run_.request.folder;
    if (imapSameMailbox(imapMailboxEncoded(folder), trash_)) {
        run_.tally.emptiedFolder = imapMailboxShown(trash_);
        return startStage(Stage::Expunge); // the Trash itself: an expunge there deletes for good
    }
    startStage(Stage::MoveToTrash);
}

void ImapDialogue::trashSelected(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    // The UIDs the moves reported belong to the Trash as it was then.
    if (r.status != ImapResponse::Status::Ok || !uidValidity_ || *uidValidity_ != trashValidity_)
        return unexpected(&r);
    std::sort(trashPairs_.begin(), trashPairs_.end());
    const bool numbered = !numbers_.empty();
    uids_.clear();
    numbers_.clear();
    for (const auto& [uid, number] : trashPairs_) {
        if (!uids_.empty() && uids_.back() == uid)
            continue;
        uids_.push_back(uid);
        if (numbered)
            numbers_.push_back(number);
    }
    trashPairs_.clear();
    run_.tally.emptiedFolder = imapMailboxShown(trash_);
    startStage(Stage::Expunge);
}

void ImapDialogue::chunkAnswered(const ImapResponse& r, const Sent& sent) {
    Chunk& c = chunks_[sent.chunk];
    const bool ok = r.status == ImapResponse::Status::Ok;
    if (stage_ == Stage::MoveToTrash) {
        // Only what the server says it moved, and where to, is expunged from the Trash.
        std::size_t copied = 0;
        if (ok) {
            const QByteArrayList copyUid = r.code == "COPYUID" ? r.codeArguments : copyUid_;
            if (copyUid.size() == 3) {
                const std::optional<std::vector<quint32>> from = parseImapUidSet(copyUid[1], c.count);
                const std::optional<std::vector<quint32>> to = parseImapUidSet(copyUid[2], c.count);
                bool validity = false;
                const quint32 v = copyUid[0].toUInt(&validity);
                const auto inChunk = [&](quint32 uid) {
                    return std::binary_search(uids_.cbegin() + qsizetype(c.first),
                                              uids_.cbegin() + qsizetype(c.first + c.count), uid);
                };
                if (from && to && validity && from->size() == to->size() &&
                    std::all_of(from->cbegin(), from->cend(), inChunk) &&
                    (trashValidity_ == 0 || trashValidity_ == v)) {
                    trashValidity_ = v;
                    for (std::size_t k = 0; k < to->size(); ++k)
                        trashPairs_.push_back({(*to)[k], numberOf((*from)[k])});
                    copied = to->size();
                    if (copied < c.count && !numbers_.empty())
                        for (std::size_t i = c.first; i < c.first + c.count; ++i)
                            if (std::find(from->cbegin(), from->cend(), uids_[i]) == from->cend())
                                refusedNos_ << numbers_[i];
                }
            }
        }
        copyUid_.clear();
        refused_ += qint32(c.count - copied);
        if (copied == 0)
            noteNumbers(c.first, c.count, false);
    } else {
        // Marked only: the expunge goes once every STORE is answered. Sent right behind its
        // STORE, Dovecot answers an expunge "OK" with some of the messages still there.
        c.stored = ok;
        if (!ok) {
            refused_ += qint32(c.count);
            noteNumbers(c.first, c.count, false);
        }
    }
    tellCounts();
    ++chunksDone_;
    run_.window.showStatus(intToStr(marked_ + refused_) + QStringLiteral(" of ") + intToStr(total_) +
                           QStringLiteral(" message(s) deleted"));
    if (stage_ == Stage::Expunge)
        run_.window.showProgress(marked_ + refused_, total_);
    if (chunksDone_ < chunks_.size())
        return sendChunks();
    if (marksAwaitTheExpunge())
        return searchDeleted();
    if (stage_ == Stage::Expunge)
        return startExpunges();
    if (!trashPairs_.empty()) {
        uidValidity_.reset();
        return send(Command::SelectTrash, "SELECT " + imapQuoted(trash_),
                    QStringLiteral("SELECT ") + imapMailboxShown(trash_));
    }
    expungesConfirmed_ = true;
    logout();
}

void ImapDialogue::tellCounts() {
    run_.tally.markedNumbers = MessageSet::of(markedNos_);
    run_.tally.refusedNumbers = MessageSet::of(refusedNos_);
    run_.tally.marked = marked_;
    run_.tally.refused = refused_;
}

std::optional<int> ImapDialogue::throttleWaitSeconds(int retries) {
    if (retries < 0 || retries >= MaxThrottleRetries)
        return std::nullopt;
    return std::min(ThrottleFirstWaitSeconds << retries, ThrottleMostWaitSeconds);
}

qint32 ImapDialogue::numberOf(quint32 uid) const {
    const auto at = std::lower_bound(uids_.cbegin(), uids_.cend(), uid);
    return numbers_.empty() || at == uids_.cend() || *at != uid ? 0
                                                                : numbers_[std::size_t(at - uids_.cbegin())];
}

void ImapDialogue::noteNumbers(std::size_t first, std::size_t count, bool marked) {
    if (numbers_.empty())
        return; // the whole folder: the counts tell it all
    for (std::size_t i = first; i < first + count; ++i)
        (marked ? markedNos_ : refusedNos_) << numbers_[i];
}

} // namespace plsr
