// The expunge of a server without UIDPLUS. A plain EXPUNGE removes every message of the folder
// marked \Deleted: those another client marked too, and any that came marked after our search.
// So once every chunk's STORE is answered, UID SEARCH DELETED asks which messages it would
// remove; only when each is one this clean marked does the EXPUNGE go. Otherwise our marks are
// taken back and nothing is deleted: a message the user did not choose is never removed.

#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapUidSet.h"
#include "platform/core/TextRules.h"

#include <algorithm>
#include <limits>

namespace plsr {

bool ImapDialogue::marksAwaitTheExpunge() const {
    return stage_ == Stage::Expunge && !listed("UIDPLUS");
}

void ImapDialogue::searchDeleted() {
    ours_.clear();
    for (const Chunk& c : chunks_)
        if (c.stored)
            ours_.insert(ours_.end(), uids_.cbegin() + qsizetype(c.first),
                         uids_.cbegin() + qsizetype(c.first + c.count));
    if (ours_.empty()) {
        // Every STORE refused: nothing of ours is marked, and no expunge is needed.
        expungesConfirmed_ = true;
        return logout();
    }
    othersMarked_ = false;
    send(Command::SearchDeleted, "UID SEARCH DELETED", QStringLiteral("UID SEARCH DELETED"));
}

void ImapDialogue::deletedSearched(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    if (r.status != ImapResponse::Status::Ok) {
        // Without the answer no EXPUNGE can be known to remove ours only.
        searchRefusal_ = lastText_;
        return takeBackOurMarks();
    }
    if (othersMarked_)
        return takeBackOurMarks();
    // From here the deletions may take effect: a connection lost leaves them in doubt.
    run_.state.Step = AwaitQuitReply;
    deleting_ = true;
    send(Command::ExpungeAll, "EXPUNGE", QStringLiteral("EXPUNGE"), 0,
         quitDeadlineMs(qint32(ours_.size()), replyDeadline()));
}

void ImapDialogue::expungedAll(const ImapResponse& r) {
    const bool ok = r.status == ImapResponse::Status::Ok;
    for (const Chunk& c : chunks_) {
        if (!c.stored)
            continue; // told as refused when its STORE was answered
        (ok ? marked_ : refused_) += qint32(c.count);
        noteNumbers(c.first, c.count, ok);
    }
    tellCounts();
    expungesConfirmed_ = true;
    logout();
}

void ImapDialogue::takeBackOurMarks() {
    unflags_ =
        chunkUidRuns(ours_.data(), ours_.size(), std::numeric_limits<std::size_t>::max(), SetRuns, SetOctets);
    nextUnflag_ = unflagsDone_ = 0;
    sendUnflags();
}

void ImapDialogue::sendUnflags() {
    if (throttled_)
        return;
    QByteArray batch;
    while (nextUnflag_ < unflags_.size() && sent_.size() < std::size_t(PipelineCommands)) {
        const UidChunk& c = unflags_[nextUnflag_];
        queue(batch, Command::Unflag,
              "UID STORE " + imapUidSet(ours_.data() + c.first, c.count) + " -FLAGS.SILENT (\\Deleted)",
              nextUnflag_, quitDeadlineMs(qint32(c.count), replyDeadline()));
        ++nextUnflag_;
    }
    flush(batch);
}

void ImapDialogue::unflagAnswered() {
    // A mark the server would not take back stays on a chosen message only: no other is at stake.
    if (++unflagsDone_ < unflags_.size())
        return sendUnflags();
    // Nothing was expunged: every message of the clean is left, the marked ones among them.
    marked_ = 0;
    refused_ = total_;
    markedNos_.clear();
    refusedNos_ = QList<qint32>(numbers_.cbegin(), numbers_.cend());
    tellCounts();
    if (!searchRefusal_.isEmpty())
        return unexpected(nullptr, searchRefusal_);
    expungesConfirmed_ = true; // the server's close after LOGOUT ends the clean as its answer does
    logout();
}

} // namespace plsr
