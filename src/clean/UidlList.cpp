#include "clean/UidlList.h"

#include <algorithm>
#include <utility>

namespace plsr {
void UidlList::expect(qint32 count, Listed listed) {
    reset();
    expected_ = count;
    strict_ = StrictIds(count);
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
            listed(strict_.whole(hashes.size()) ? std::optional(hashes) : std::nullopt);
            return MultiLineReply::Progress::Complete;
        }
        if (++lines_ > expected_) {
            reset();
            return MultiLineReply::Progress::Overlong;
        }
        if (const std::optional<QByteArrayView> id =
                strict_.take(line.startsWith('.') ? line.sliced(1) : line))
            hashes_.add(*id);
    }
}

} // namespace plsr
