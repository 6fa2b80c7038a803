#pragma once
// The list that follows "+" to CAPA, read the same way whoever asked for it: before the login to
// learn whether TLS is offered, after it to learn whether commands may be pipelined. Its lines
// answer no command of their own, so while it is read the dialogue hands the framer here.

#include "clean/Capabilities.h"
#include "clean/CleanRun.h"
#include "clean/MultiLineReply.h"

#include <functional>

namespace plsr {

class CapabilityList {
public:
    using Known = std::function<void(const Capabilities&)>;

    explicit CapabilityList(CleanRun& run) : run_(run) {}

    // "+" has answered CAPA: the list follows under the reply deadline, and `known` takes it
    // once it is whole.
    void expect(Known known);
    // A list of the current clean is under way.
    bool reading() const { return known_ && run_.isCurrent(ticket_); }
    // Takes what the framer holds of the list. Overlong: the list is dropped, and the dialogue
    // gives up on the reply.
    MultiLineReply::Progress read();
    // A new clean, or the end of one.
    void reset();

private:
    CleanRun& run_;
    Known known_;
    CleanRun::Ticket ticket_ = 0; // the clean the list belongs to
    MultiLineReply body_;
};

} // namespace plsr
