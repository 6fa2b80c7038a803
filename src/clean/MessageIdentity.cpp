#include "clean/MessageIdentity.h"

#include <algorithm>

namespace plsr {

bool MessageIdentity::sameMessageAs(const MessageIdentity& found) const {
    if (!hasId() || uidl != found.uidl)
        return false;
    if (size < 0 || size != found.size)
        return false;
    if (!headerKnown)
        return true;
    return found.headerKnown && headerDigest == found.headerDigest;
}

bool isUsableId(QByteArrayView id) {
    return !id.isEmpty() && id.size() <= MessageIdentity::MaxIdBytes &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::optional<ListedId> listedId(QByteArrayView line) {
    line = line.trimmed();
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    bool ok = false;
    const qint32 number = line.first(space).toInt(&ok);
    const QByteArrayView id = line.sliced(space + 1).trimmed();
    if (!ok || number < 1 || !isUsableId(id))
        return std::nullopt;
    return ListedId{number, id};
}

std::optional<QByteArrayView> StrictIds::take(QByteArrayView line) {
    if (!usable_)
        return std::nullopt;
    const std::optional<ListedId> listed = listedId(line);
    if (!listed || listed->number > qint32(numbered_.size()) || numbered_[std::size_t(listed->number - 1)]) {
        usable_ = false;
        return std::nullopt;
    }
    numbered_[std::size_t(listed->number - 1)] = true;
    ++taken_;
    return listed->id;
}

quint64 stableHash(QByteArrayView bytes, quint64 seed) {
    quint64 hash = seed;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace plsr
