#pragma once
// The check after a confirmed clean: STAT has counted what the server still shows, and where the
// server lists UIDL the unique ids follow, so that the rounds can tell a message that came in
// since from one the server was told to delete and kept. The check deletes nothing and ends
// without QUIT, as a count does.

#include "clean/CleanRun.h"
#include "clean/UidlList.h"

namespace plsr {

class MailboxCheck {
public:
    explicit MailboxCheck(CleanRun& run) : run_(run) {}

    // Whether the lists name UIDL: the ids follow STAT.
    bool uidlListed() const;
    // STAT has counted `count` messages. `uidlSent`: UIDL went out with STAT, pipelined.
    void afterStat(qint32 count, bool uidlSent = false);
    void onUidlReply(const QString& reply);
    bool reading() const { return uidls_.reading(); }
    MultiLineReply::Progress read() { return uidls_.read(); }

private:
    void done();

    CleanRun& run_;
    UidlList uidls_{run_};
    qint32 count_ = 0;
};

} // namespace plsr
