#pragma once
// A clean in batches over IMAP, as over POP3: a session deletes at most the request's batch size
// of the messages it found, then logs out, and the rounds start the next session for the rest
// (CleanRounds decides for both protocols). Each batch takes the first of the UIDs in order. The
// whole folder leaves out what a confirmed session of the clean already deleted, by its id
// (UIDVALIDITY and UID), where the server still shows it; a choice is found again by its
// identities in the later session, so only its count is limited here.

#include "clean/CleanRequest.h"
#include "clean/UidlHashes.h"

#include <QtGlobal>
#include <optional>
#include <vector>

namespace plsr {

struct ImapBatch {
    qint32 leftOut = 0; // of the folder, deleted by an earlier session and left out
    // The whole folder in batches: the ids of the UIDs this session deletes, for the rounds to
    // leave out later once the session is confirmed; none otherwise.
    std::optional<UidlHashes> ids;
};

// Cuts `uids` (sorted) and `numbers` (the rows' numbers beside them, or empty) down to what this
// session of `request` deletes.
ImapBatch takeImapBatch(const CleanRequest& request, quint32 uidValidity, std::vector<quint32>& uids,
                        std::vector<qint32>& numbers);

} // namespace plsr
