#pragma once
// Message UIDs as IMAP writes them ("1:3,7,9:12"): a sorted list of UIDs into sets of commands,
// each at most a given number of UIDs, so that no command line grows with the mailbox.

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace plsr {

// The sorted, distinct `uids` as one set, runs of consecutive UIDs written as "first:last".
QByteArray imapUidSet(const quint32* uids, std::size_t count);

// Splits sorted, distinct `uids` into chunks of at most `most` UIDs (at least 1 each).
struct UidChunk {
    std::size_t first = 0; // index of its first UID
    std::size_t count = 0;
};
std::vector<UidChunk> chunkUids(std::size_t uids, std::size_t most);

// Splits sorted, distinct `uids` into chunks each written as a set of at most `mostRuns` runs and
// `mostOctets` octets, holding at most `mostUids` UIDs: a folder's 100,000 consecutive UIDs are
// one set "1:100000", a choice spread over it many.
std::vector<UidChunk> chunkUidRuns(const quint32* uids, std::size_t count, std::size_t mostUids,
                                   std::size_t mostRuns, std::size_t mostOctets);

// The UIDs a set names, in its order ("3:1" is 3, 2, 1 as RFC 9051 allows either order); none
// when the text is no set, holds "*", or names more than `most` UIDs.
std::optional<std::vector<quint32>> parseImapUidSet(const QByteArray& text, std::size_t most);

} // namespace plsr
