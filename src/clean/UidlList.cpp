#include "clean/UidlList.h"

#include <algorithm>
#include <utility>

namespace plsr {
void UidlList::expect(qint32 count, Listed listed) {
    reset();
    expected_ = count;
    strict_ = StrictIds(count);
    if (keepByNumber_)
        byNumber_.assign(std::size_t(qMax(count, 0)), 0);
    listed_ = std::move(listed);
    ticket_ = run_.ticket();
    run_.startLongReply(qint64(std::max<qint32>(count, 0)) * ListingLineBytes);
}

void UidlList::reset() {
    listed_ = nullptr;
    expected_ = 0;
    lines_ = 0;
    hashes_ = UidlHashes();
    strict_ = StrictIds(0);
    byNumber_.clear();
}

MultiLineReply::Progress UidlList::read() {
    while (true) {
        if (run_.framer.overlong()) {
            reset();
            return MultiLineReply::Progress::Overlong;
        }
        const std::optional<QByteArray> raw = run_.framer.nextLine();
        if (!raw) {
            (void)run_.longReplyGoesOn(); // a listing that never ends is ended by the deadline
            return MultiLineReply::Progress::Pending;
        }
        const QByteArrayView line = withoutLineEnd(*raw);
        if (line == ".") {
            run_.longReplyDone();
            hashes_.finish();
            const Listed listed = std::exchange(listed_, nullptr);
            const UidlHashes hashes = std::exchange(hashes_, UidlHashes());
            const bool whole = strict_.whole(hashes.size());
            if (!whole)
                byNumber_.clear();
            listed(whole ? std::optional(hashes) : std::nullopt);
            return MultiLineReply::Progress::Complete;
        }
        if (++lines_ > expected_) {
            reset();
            return MultiLineReply::Progress::Overlong;
        }
        const QByteArrayView unstuffed = line.startsWith('.') ? line.sliced(1) : line;
        if (const std::optional<QByteArrayView> id = strict_.take(unstuffed)) {
            hashes_.add(*id);
            if (keepByNumber_)
                byNumber_[std::size_t(listedId(unstuffed)->number - 1)] = stableHash(*id);
        }
    }
}

} // namespace plsr
