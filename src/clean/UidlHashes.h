#pragma once
// The unique ids a server lists (UIDL, RFC 1939), kept as 64-bit hashes in one sorted array:
// a million messages take 8 MB, where their id strings would take ten times as much. Two ids
// share a hash by chance about once in 10^13 pairs; the worst that does is name one message as
// kept that was not.

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

namespace plsr {

class UidlHashes {
public:
    void add(QByteArrayView uid);
    // An id already hashed (stableHash, MessageIdentity.h).
    void addHash(quint64 hash) { hashes_.append(hash); }
    // Sorts what was added; the look-ups below need it.
    void finish();
    qsizetype size() const { return hashes_.size(); }
    bool isEmpty() const { return hashes_.isEmpty(); }
    // Whether `uid` was added (finished).
    bool contains(QByteArrayView uid) const;
    bool contains(quint64 hash) const;
    // How many of these are also in `other`.
    qsizetype countIn(const UidlHashes& other) const;
    // Adds every id of `other` (both finished); the result is finished.
    void merge(const UidlHashes& other);

private:
    QList<quint64> hashes_; // shared on copy, so that an outcome carrying them is cheap to pass on
};

} // namespace plsr
