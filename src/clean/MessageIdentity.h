#pragma once
// What makes a message the same message in another session, where its number may mean another
// one: the unique id UIDL gives it, its size as LIST gives it, and, when its header was read, a
// digest of the header fields the list shows (Date, From, Subject, Message-ID). A server may
// renumber, rename or reuse ids; a message is deleted in a later session only when all three
// agree. Small on purpose: a chosen clean keeps one of these for every message it was told to
// delete (an id is at most 70 bytes, MaxIdBytes).

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace plsr {

struct MessageIdentity {
    // RFC 1939: 1 to 70 characters from 0x21 to 0x7E.
    static constexpr qsizetype MaxIdBytes = 70;

    QByteArray uidl;          // empty: the server gave no usable id
    qint64 size = -1;         // octets as LIST gives them; -1: not known
    quint64 headerDigest = 0; // of the shown fields, when headerKnown
    bool headerKnown = false;

    bool hasId() const { return !uidl.isEmpty(); }
    // Whether `found`, listed in a later session under the same id, is this message: the same
    // size, and the same header where this one's is known. A size or header that session could not
    // read is no proof.
    bool sameMessageAs(const MessageIdentity& found) const;

    friend bool operator==(const MessageIdentity&, const MessageIdentity&) = default;
};

// Whether a listed id can serve as one (RFC 1939's length and characters).
bool isUsableId(QByteArrayView id);

// A line of a UIDL listing, "<number> <id>", when both parts are well formed (the id usable).
struct ListedId {
    qint32 number = 0;
    QByteArrayView id;
};
std::optional<ListedId> listedId(QByteArrayView line);

// Whether a UIDL listing gives every message of the mailbox an id of its own: exactly the
// numbers 1 to the count STAT gave, each once, each with a usable id, no id twice. A listing
// that falls short anywhere gives no usable ids at all: a message that cannot be told from the
// others by its id is known by nothing but its number, which a later session may give another.
class StrictIds {
public:
    explicit StrictIds(qint32 count) : numbered_(std::size_t(qMax(count, 0)), false) {}
    // One line of the listing; the id to keep, when the listing is still whole.
    std::optional<QByteArrayView> take(QByteArrayView line);
    // The listing has ended; `distinct`: how many different ids it held.
    bool whole(qsizetype distinct) const {
        return usable_ && taken_ == qsizetype(numbered_.size()) && distinct == taken_;
    }
    bool usableSoFar() const { return usable_; }

private:
    std::vector<bool> numbered_;
    qsizetype taken_ = 0;
    bool usable_ = true;
};

// FNV-1a over the bytes: the same input gives the same value in every run and on every platform.
quint64 stableHash(QByteArrayView bytes, quint64 seed = 14695981039346656037ULL);

} // namespace plsr
