#include "clean/CapabilityList.h"

#include <utility>

namespace plsr {

void CapabilityList::expect(Known known) {
    body_.clear();
    known_ = std::move(known);
    ticket_ = run_.ticket();
    run_.startLongReply(MultiLineReply::MaxBodyBytes);
}

void CapabilityList::reset() {
    known_ = nullptr;
    body_.clear();
}

MultiLineReply::Progress CapabilityList::read() {
    const MultiLineReply::Progress progress = body_.readFrom(run_.framer);
    switch (progress) {
    case MultiLineReply::Progress::Pending:
        (void)run_.longReplyGoesOn(); // a list that never ends is ended by the deadline
        break;
    case MultiLineReply::Progress::Overlong:
        reset();
        break;
    case MultiLineReply::Progress::Complete: {
        run_.longReplyDone();
        const Capabilities caps = parseCapabilities(body_.lines());
        // Whoever asked goes on from here and may ask for another list.
        const Known known = std::exchange(known_, nullptr);
        body_.clear();
        known(caps);
        break;
    }
    }
    return progress;
}

} // namespace plsr
