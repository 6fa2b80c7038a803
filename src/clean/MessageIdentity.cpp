/*
 * Judges whether a message is one remembered from another session, and keeps many identities
 * compactly. A UIDL line goes through listedId() into StrictIds::take(), which hands out ids until
 * one line breaks the listing. The store's arrays run parallel, one place leading to a message's
 * entry in each; a part made by only() holds places into a shared store, so reads go through
 * placeOf().
 */
#include "clean/MessageIdentity.h"

#include <algorithm>

namespace plsr {

bool MessageIdentity::sameMessageAs(const MessageIdentity& found) const {
    // Two missing ids would compare equal, hence hasId(); the size test below rules out -1
    // matching -1 likewise.
    if (!hasId() || uidl != found.uidl)
        return false;
    if (size < 0 || size != found.size)
        return false;
    if (!headerKnown)
        return true;
    return found.headerKnown && headerDigest == found.headerDigest;
}

void MessageIdentities::append(const MessageIdentity& m) {
    // Built once, then only read: a store shared with a copy, or a part of one, is copied first.
    auto mine = std::make_shared<Store>();
    // Casting const away is sound because each store is created non-const and this object is its
    // sole owner.
    if (store_ && !picked_ && store_.use_count() == 1)
        mine = std::const_pointer_cast<Store>(store_);
    const auto add = [&mine](const MessageIdentity& one) {
        mine->ids.append(one.uidl);
        mine->ends.push_back(quint32(mine->ids.size()));
        mine->sizes.push_back(one.size);
        mine->digests.push_back(one.headerDigest);
        mine->headerKnown.push_back(one.headerKnown);
    };
    if (mine != store_)
        for (qsizetype i = 0; i < size(); ++i)
            add(at(i));
    add(m);
    store_ = std::move(mine);
    picked_.reset();
}

void MessageIdentities::squeeze() {
    // Another owner may be reading these buffers, so a shared store is left alone.
    if (!store_ || store_.use_count() != 1)
        return;
    auto& mine = const_cast<Store&>(*store_);
    mine.ids.squeeze();
    mine.ends.shrink_to_fit();
    mine.sizes.shrink_to_fit();
    mine.digests.shrink_to_fit();
    mine.headerKnown.shrink_to_fit();
}

QByteArrayView MessageIdentities::idAt(qsizetype i) const {
    const std::size_t place = std::size_t(placeOf(i));
    // With ids "abc" and "de", ends holds 3 and 5: place 1 starts at 3 and is 2 bytes long. The
    // view points into the store and must not outlive a change to it.
    const quint32 from = place == 0 ? 0 : store_->ends[place - 1];
    return QByteArrayView(store_->ids).sliced(from, store_->ends[place] - from);
}

MessageIdentity MessageIdentities::at(qsizetype i) const {
    const std::size_t place = std::size_t(placeOf(i));
    MessageIdentity m;
    m.uidl = idAt(i).toByteArray();
    m.size = store_->sizes[place];
    m.headerDigest = store_->digests[place];
    m.headerKnown = store_->headerKnown[place];
    return m;
}

MessageIdentities MessageIdentities::only(const std::vector<bool>& keep) const {
    auto picked = std::make_shared<std::vector<quint32>>();
    for (qsizetype i = 0; i < size(); ++i)
        if (keep[std::size_t(i)])
            picked->push_back(quint32(placeOf(i)));
    picked->shrink_to_fit();
    MessageIdentities part;
    part.store_ = store_;
    part.picked_ = std::move(picked);
    return part;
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
    // For three messages, number 4 or a second 2 spoils the whole listing, and later lines are
    // then refused unread.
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
        // Without the cast, a byte above 0x7F would sign-extend where char is signed and change
        // the hash between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace plsr
