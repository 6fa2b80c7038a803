// The list for a choice over IMAP: UID FETCH of the sizes and header fields (only of the messages
// the filter's search found, where there was one), the window's choice, and a later session's
// chosen messages found again by UIDVALIDITY and UID.

#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapFetchRow.h"

#include <QHash>
#include <algorithm>

namespace plsr {

void ImapDialogue::readList() {
    const MessageIdentities& chosen = run_.request.chosen;
    provingChosen_ = !chosen.isEmpty();
    if (provingChosen_) {
        // A later session: the chosen messages by UIDVALIDITY and UID, as long as the folder's
        // UIDVALIDITY says its UIDs still name the same messages; their sizes and headers are
        // fetched to prove it, and no one is asked again.
        std::vector<quint32> found;
        for (const MessageIdentity& id : chosen)
            if (const std::optional<quint32> uid = imapUidOf(QString::fromLatin1(id.uidl), *uidValidity_))
                if (std::binary_search(uids_.cbegin(), uids_.cend(), *uid))
                    found.push_back(*uid);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        uids_ = std::move(found);
        if (uids_.empty()) {
            run_.tally.deletedMessages.clear();
            expungesConfirmed_ = true; // nothing of the choice is left to delete
            return logout();
        }
    } else if (candidatesAwaited()) {
        return;
    }
    fetchList();
}

void ImapDialogue::fetchList() {
    if (narrowed_) {
        // Only messages of the folder as it was counted: one the server adds is not the clean's.
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        std::vector<quint32> counted;
        std::set_intersection(candidates_.cbegin(), candidates_.cend(), uids_.cbegin(), uids_.cend(),
                              std::back_inserter(counted));
        candidates_ = std::move(counted);
    }
    const std::vector<quint32>& fetched = narrowed_ ? candidates_ : uids_;
    listing_ = true;
    rows_.assign(uids_.size(), MessageSummary());
    fetches_ = chunkUids(fetched.size(), ChunkUids);
    nextFetch_ = fetchesDone_ = 0;
    run_.window.showStatus(QStringLiteral("Reading the list of messages"));
    if (fetches_.empty())
        return listRead(); // the server found none the filter could choose
    sendFetches();
}

void ImapDialogue::sendFetches() {
    if (throttled_)
        return; // the server asked to slow down: nothing new until the wait is over
    QByteArray batch;
    while (nextFetch_ < fetches_.size() && sent_.size() < std::size_t(PipelineCommands)) {
        const UidChunk& c = fetches_[nextFetch_++];
        queue(batch, Command::Fetch,
              "UID FETCH " + imapUidSet((narrowed_ ? candidates_ : uids_).data() + c.first, c.count) +
                  " (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)])",
              0, replyDeadline());
    }
    flush(batch);
}

void ImapDialogue::fetched(const ImapResponse& r) {
    std::optional<ImapFetched> f = imapFetchRow(r, *uidValidity_);
    if (!f)
        return; // a change of flags, or a message not of the list
    const auto at = std::lower_bound(uids_.cbegin(), uids_.cend(), f->uid);
    if (at == uids_.cend() || *at != f->uid)
        return; // a message that came after the search: not counted, not listed
    rows_[std::size_t(at - uids_.cbegin())] = std::move(f->row);
}

void ImapDialogue::listRead() {
    listing_ = false;
    bool anyHeader = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        MessageSummary& row = rows_[i];
        row.number = qint32(i + 1);
        if (row.uidl.isEmpty()) // not fetched: gone meanwhile, or never shown
            row.uidl = imapMessageId(*uidValidity_, uids_[i]);
        anyHeader = anyHeader || row.headerRead;
    }
    if (provingChosen_)
        return deleteProvenChosen();
    // Every message has an identity of its own: UIDVALIDITY and UID.
    run_.tally.identitiesUsable = true;
    // Narrowed by the server, the window sees its candidates only: the others, never read, are
    // messages the filter does not choose.
    MessageList candidateRows;
    if (narrowed_) {
        candidateRows.reserve(candidates_.size());
        for (const quint32 uid : candidates_)
            candidateRows.push_back(
                rows_[std::size_t(std::lower_bound(uids_.cbegin(), uids_.cend(), uid) - uids_.cbegin())]);
    }
    const MessageList& shown = narrowed_ ? candidateRows : rows_;
    if (run_.request.headersNeeded && !anyHeader && !shown.empty())
        return endAs(CleanEnd::HeadersNotOffered);
    run_.window.messagesRead(shown, 0);
    const std::optional<MessageSet> chosen = run_.choose(shown);
    // The server closed, failed or flooded while the window was choosing.
    if (run_.endPending())
        return;
    if (!current())
        return;
    if (!chosen || chosen->isEmpty())
        return endAs(CleanEnd::Declined);
    std::vector<quint32> uids;
    MessageList& rows = run_.tally.deletedMessages;
    rows.clear();
    const MessageSet inFolder = chosen->within(1, qint32(rows_.size()));
    for (const MessageSet::Run& run : inFolder.runs())
        for (qint32 no = run.first; no <= run.last; ++no) {
            uids.push_back(uids_[std::size_t(no - 1)]);
            rows.push_back(rows_[std::size_t(no - 1)]);
        }
    uids_ = std::move(uids);
    if (uids_.empty())
        return endAs(CleanEnd::Declined);
    deleteUids();
}

void ImapDialogue::deleteProvenChosen() {
    provingChosen_ = false;
    // The chosen identities are kept packed (MessageIdentities): each is read out as a value.
    QHash<QByteArray, MessageIdentity> chosen;
    for (const MessageIdentity& id : std::as_const(run_.request.chosen))
        chosen.insert(id.uidl, id);
    for (const MessageSummary& row : rows_) {
        const auto was = chosen.constFind(row.uidl.toLatin1());
        // A UID this folder still holds under another size or header is not the message chosen.
        if (was == chosen.cend() || !was->sameMessageAs(row.identity()))
            return endAs(CleanEnd::IdentityChanged);
    }
    run_.tally.identitiesUsable = true;
    run_.tally.deletedMessages = rows_;
    deleteUids();
}

} // namespace plsr
