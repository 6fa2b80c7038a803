#include "clean/UidlHashes.h"

#include "clean/MessageIdentity.h"

#include <algorithm>

namespace plsr {
namespace {

// The same id gives the same hash in every run and on every platform.
quint64 hashOf(QByteArrayView uid) {
    return stableHash(uid);
}

} // namespace

void UidlHashes::add(QByteArrayView uid) {
    hashes_.append(hashOf(uid));
}

void UidlHashes::finish() {
    std::sort(hashes_.begin(), hashes_.end());
    // Equal ids collapse into one, so size() may be below the number of ids added.
    hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
}

bool UidlHashes::contains(quint64 hash) const {
    return std::binary_search(hashes_.cbegin(), hashes_.cend(), hash);
}

bool UidlHashes::contains(QByteArrayView uid) const {
    return contains(hashOf(uid));
}

qsizetype UidlHashes::countIn(const UidlHashes& other) const {
    return std::count_if(hashes_.cbegin(), hashes_.cend(), [&](quint64 h) { return other.contains(h); });
}

void UidlHashes::merge(const UidlHashes& other) {
    hashes_.append(other.hashes_);
    finish();
}

} // namespace plsr
