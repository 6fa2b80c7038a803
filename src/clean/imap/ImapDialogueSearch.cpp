// The filter's UID SEARCH: the server finds the messages the filter could choose, so that only
// those are fetched; the window judges each as before. A search the server refuses ("[BADCHARSET]"
// and the like) leaves the whole list to be read, as without one.

#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapSearchQuery.h"

#include <algorithm>

namespace plsr {

bool ImapDialogue::searchCandidates() {
    narrowed_ = false;
    candidates_.clear();
    searchPieces_.clear();
    if (!run_.request.filter)
        return false;
    ImapSearchServer server;
    server.literalPlus = listed("LITERAL+");
    server.literalMinus = listed("LITERAL-");
    server.matchesWords = listed("X-GM-EXT-1");
    const std::optional<ImapSearchQuery> query =
        imapSearchQuery(*run_.request.filter, QDateTime::currentDateTime(), server);
    if (!query)
        return false;
    searchPieces_ = query->pieces;
    const QByteArray first = searchPieces_.takeFirst();
    // The criteria may hold what the user typed: the status line shows the command only.
    send(Command::SearchCandidates, first, QStringLiteral("UID SEARCH"));
    return true;
}

bool ImapDialogue::awaitingCandidates() const {
    return std::any_of(sent_.cbegin(), sent_.cend(),
                       [](const Sent& s) { return s.command == Command::SearchCandidates; });
}

void ImapDialogue::sendSearchPiece() {
    run_.connection.sendText(searchPieces_.takeFirst() + "\r\n");
    run_.connection.expectReply(sent_.front().deadlineMs);
}

void ImapDialogue::candidateFound(const ImapResponse& r) {
    for (const ImapValue& v : r.data)
        if (v.kind == ImapValue::Kind::Number && v.number > 0 && v.number <= 0xffffffffULL)
            candidates_.push_back(quint32(v.number));
}

void ImapDialogue::candidatesSearched(const ImapResponse& r) {
    searchPieces_.clear(); // a literal refused before it was sent ends the command as well
    if (r.status != ImapResponse::Status::Ok) {
        candidates_.clear();
        return fetchList();
    }
    // Only messages of the folder as it was counted: one the server adds is not the clean's.
    std::sort(candidates_.begin(), candidates_.end());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    std::vector<quint32> counted;
    std::set_intersection(candidates_.cbegin(), candidates_.cend(), uids_.cbegin(), uids_.cend(),
                          std::back_inserter(counted));
    candidates_ = std::move(counted);
    narrowed_ = true;
    fetchList();
}

} // namespace plsr
