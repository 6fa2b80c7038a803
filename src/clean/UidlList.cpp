#include "clean/UidlList.h"

#include <algorithm>
#include <utility>

namespace plsr {
namespace {

// The id is the line's second word; a line without one still counts as a message.
QByteArrayView idOf(QByteArrayView line) {
    const qsizetype space = line.indexOf(' ');
    return space < 0 ? QByteArrayView() : line.sliced(space + 1).trimmed();
}

} // namespace

void UidlList::expect(qint32 count, Listed listed) {
    reset();
    expected_ = count;
    listed_ = std::move(listed);
    ticket_ = run_.ticket();
    run_.startLongReply(qint64(std::max<qint32>(count, 0)) * ListingLineBytes);
}

void UidlList::reset() {
    listed_ = nullptr;
    expected_ = 0;
    lines_ = 0;
    hashes_ = UidlHashes();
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
            listed(hashes);
            return MultiLineReply::Progress::Complete;
        }
        if (++lines_ > expected_) {
            reset();
            return MultiLineReply::Progress::Overlong;
        }
        hashes_.add(idOf(line.startsWith('.') ? line.sliced(1) : line));
    }
}

} // namespace plsr
