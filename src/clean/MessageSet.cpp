/*
 * Builds and queries sets of numbers held as runs that ascend, do not overlap and are joined where
 * they touch. The search in contains and the order in which Walk gives numbers rest on that, and
 * append keeps it only for a number above all those held.
 */
#include "clean/MessageSet.h"

#include <algorithm>

namespace plsr {

MessageSet MessageSet::range(qint32 first, qint32 last) {
    MessageSet set;
    if (first <= last)
        set.runs_.append({first, last});
    return set;
}

MessageSet MessageSet::of(QList<qint32> numbers) {
    std::sort(numbers.begin(), numbers.end());
    MessageSet set;
    // {5, 3, 4, 4} is sorted to 3, 4, 4, 5; the second 4 is not above the last number held and is
    // skipped, leaving the run 3..5.
    for (const qint32 no : numbers)
        if (set.runs_.isEmpty() || no > set.runs_.last().last)
            set.append(no);
    return set;
}

void MessageSet::append(qint32 number) {
    // The largest number has no successor to run on to.
    if (!runs_.isEmpty() && runs_.last().last + qint64(1) == number)
        runs_.last().last = number;
    else
        runs_.append({number, number});
}

MessageSet MessageSet::within(qint32 first, qint32 last) const {
    MessageSet set;
    for (const Run& r : runs_) {
        const Run cut{std::max(r.first, first), std::min(r.last, last)};
        if (cut.first <= cut.last)
            set.runs_.append(cut);
    }
    return set;
}

qint64 MessageSet::size() const {
    qint64 n = 0;
    for (const Run& r : runs_)
        n += qint64(r.last) - r.first + 1;
    return n;
}

bool MessageSet::contains(qint32 number) const {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), number,
                                        [](qint32 no, const Run& r) { return no < r.first; });
    // Only the last run that starts at or before the number can hold it. In 1..3, 7..9 the number
    // 5 leads to 1..3, which ends too early.
    return after != runs_.begin() && std::prev(after)->last >= number;
}

QList<qint32> MessageSet::numbers() const {
    QList<qint32> out;
    for (Walk w(*this); !w.done();)
        out.append(w.next());
    return out;
}

qint32 MessageSet::Walk::next() {
    const Run& r = set_->runs_[run_];
    const qint32 no = at_;
    if (no == r.last) {
        if (++run_ < set_->runs_.size())
            at_ = set_->runs_[run_].first;
    } else {
        ++at_;
    }
    return no;
}

void MessageSet::Walk::rewind() {
    run_ = 0;
    at_ = set_->runs_.isEmpty() ? 0 : set_->runs_.first().first;
}

} // namespace plsr
