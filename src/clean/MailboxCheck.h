#pragma once
// The check after a confirmed clean: STAT has counted what the server still shows, and where the
// server lists UIDL the unique ids follow, so that the rounds can tell a message that came in
// since from one the server was told to delete and kept. The check deletes nothing and ends
// without QUIT, as a count does.
//
// A deleting session of the whole mailbox in batches asks the same ids before its first DELE
// (listIds): a server may still show messages that a confirmed session told it to delete (it
// removes them a moment after its "+"), and by their ids the later batches leave them out.

#include "clean/CleanRun.h"
#include "clean/UidlList.h"

#include <functional>
#include <vector>

namespace plsr {

class MailboxCheck {
public:
    explicit MailboxCheck(CleanRun& run) : run_(run) {}

    // Whether the lists name UIDL: the ids follow STAT.
    bool uidlListed() const;
    // STAT has counted `count` messages. `uidlSent`: UIDL went out with STAT, pipelined.
    void afterStat(qint32 count, bool uidlSent = false);
    // A deleting session: UIDL for `count` messages where the server lists it, then `listed`,
    // with idsByNumber() filled when the listing gave usable ids, empty otherwise.
    void listIds(qint32 count, std::function<void()> listed);
    const std::vector<quint64>& idsByNumber() const { return uidls_.idsByNumber(); }
    void onUidlReply(const QString& reply);
    bool reading() const { return uidls_.reading(); }
    MultiLineReply::Progress read() { return uidls_.read(); }

private:
    void done();

    CleanRun& run_;
    UidlList uidls_{run_};
    qint32 count_ = 0;
    std::function<void()> listed_; // a deleting session's next step
};

} // namespace plsr
