#pragma once
// The listing that follows "+" to UIDL: one line "<number> <id>" a message, up to a lone ".".
// It may run to a million lines, so each line is taken from the framer as it comes and only the
// id's hash is kept (UidlHashes.h); nothing grows with the length of the ids. A listing longer
// than the count STAT gave is no answer to UIDL, and is refused like an over-long line; one that
// does not give every message an id of its own (StrictIds) gives no ids at all.

#include "clean/CleanRun.h"
#include "clean/MessageIdentity.h"
#include "clean/MultiLineReply.h"
#include "clean/UidlHashes.h"

#include <functional>
#include <optional>
#include <vector>

namespace plsr {

class UidlList {
public:
    // The ids, or nothing when the listing gave no usable ones.
    using Listed = std::function<void(const std::optional<UidlHashes>&)>;

    explicit UidlList(CleanRun& run) : run_(run) {}

    // "+" has answered UIDL for a mailbox of `count` messages: the listing follows under the
    // reply deadline, and `listed` takes it once it is whole.
    void expect(qint32 count, Listed listed);
    // Before expect(): the id of each message is kept by its number too (idsByNumber()), for a
    // session that deletes by id.
    void keepByNumber(bool keep) { keepByNumber_ = keep; }
    // The hash of each message's id, by number less one, once the listing gave usable ids.
    const std::vector<quint64>& idsByNumber() const { return byNumber_; }
    // A listing of the current clean is under way.
    bool reading() const { return listed_ && run_.isCurrent(ticket_); }
    MultiLineReply::Progress read();
    void reset();

private:
    CleanRun& run_;
    Listed listed_;
    CleanRun::Ticket ticket_ = 0;
    qint32 expected_ = 0;
    qint32 lines_ = 0;
    UidlHashes hashes_;
    StrictIds strict_{0};
    bool keepByNumber_ = false;
    std::vector<quint64> byNumber_;
};

} // namespace plsr
