// The filter's UID SEARCH, sent right behind UID SEARCH ALL (or once its answer came, where what
// the server offers after the login was not known yet): the server finds the messages the filter
// could choose, so that only those are fetched; the window judges each as before. A search the
// server refuses ("[BADCHARSET]" and the like) leaves the whole list to be read, as without one.

#include "clean/imap/ImapDialogue.h"
#include "clean/imap/ImapSearchQuery.h"

#include <algorithm>

namespace plsr {

void ImapDialogue::searchCandidates() {
    narrowed_ = false;
    candidates_.clear();
    searchPieces_.clear();
    candidateSearch_ = CandidateSearch::None;
    candidatesTried_ = listWanted_ = allFound_ = false;
    // The criteria depend on what the server offers once logged in (Gmail's word search, literals):
    // without that list yet, the search waits for the list's turn.
    if (loggedIn_ && capabilitiesFresh_)
        sendCandidateSearch();
}

void ImapDialogue::sendCandidateSearch() {
    candidatesTried_ = true;
    // A later session proves the chosen messages by their identities: no filter chooses there.
    if (!run_.request.filter || run_.request.plan != CleanPlan::Select || !run_.request.chosen.isEmpty())
        return;
    ImapSearchServer server;
    server.literalPlus = listed("LITERAL+");
    server.literalMinus = listed("LITERAL-");
    server.matchesWords = listed("X-GM-EXT-1");
    const std::optional<ImapSearchQuery> query =
        imapSearchQuery(*run_.request.filter, QDateTime::currentDateTime(), server);
    if (!query)
        return;
    searchPieces_ = query->pieces;
    const QByteArray first = searchPieces_.takeFirst();
    candidateSearch_ = CandidateSearch::Sent;
    // The criteria may hold what the user typed: the status line shows the command only.
    send(Command::SearchCandidates, first, QString());
}

bool ImapDialogue::candidatesAwaited() {
    if (candidateSearch_ == CandidateSearch::None && !candidatesTried_)
        sendCandidateSearch();
    if (candidateSearch_ != CandidateSearch::Sent)
        return false;
    listWanted_ = true;
    return true;
}

bool ImapDialogue::awaitingCandidates() const {
    return candidateSearch_ == CandidateSearch::Sent;
}

bool ImapDialogue::candidatesAnswerFirst() const {
    // Each search has one untagged SEARCH, in the order sent, and a server may send both before
    // either "OK" (Dovecot does): the first is UID SEARCH ALL's.
    return awaitingCandidates() &&
           (allFound_ || !std::any_of(sent_.cbegin(), sent_.cend(),
                                      [](const Sent& s) { return s.command == Command::Search; }));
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
    candidateSearch_ = CandidateSearch::Answered;
    narrowed_ = r.status == ImapResponse::Status::Ok;
    if (!narrowed_)
        candidates_.clear();
    if (listWanted_)
        fetchList();
}

} // namespace plsr
