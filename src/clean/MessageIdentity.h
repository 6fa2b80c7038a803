#pragma once
// What makes a message the same message in another session, where its number may mean another
// one: the unique id UIDL gives it, its size as LIST gives it, and, when its header was read, a
// digest of the header fields the list shows (Date, From, Subject, Message-ID). A server may
// renumber, rename or reuse ids; a message is deleted in a later session only when all three
// agree. A chosen clean keeps the identity of every message it was told to delete, all of them
// in one MessageIdentities (an id is at most 70 bytes, MaxIdBytes).

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <memory>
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

// Many identities in little room, for a clean that keeps a million of them between its
// sessions: every id in one buffer (their ends in another), sizes and digests in arrays of their
// own, about 45 bytes a message with an id of 24. A copy shares the store; only() gives a part of
// it that shares it too.
class MessageIdentities {
public:
    qsizetype size() const { return picked_ ? qsizetype(picked_->size()) : stored(); }
    bool isEmpty() const { return size() == 0; }
    void clear() { *this = MessageIdentities(); }
    void append(const MessageIdentity& m);
    MessageIdentities& operator<<(const MessageIdentity& m) {
        append(m);
        return *this;
    }
    // After the last append(): what was reserved for more is given back.
    void squeeze();
    MessageIdentity at(qsizetype i) const;
    QByteArrayView idAt(qsizetype i) const;
    // The identities whose `keep` is true, by their place here.
    MessageIdentities only(const std::vector<bool>& keep) const;

    class const_iterator {
    public:
        const_iterator(const MessageIdentities* of, qsizetype at) : of_(of), at_(at) {}
        MessageIdentity operator*() const { return of_->at(at_); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const MessageIdentities* of_;
        qsizetype at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Store {
        QByteArray ids;
        std::vector<quint32> ends; // of each id in `ids`
        std::vector<qint64> sizes;
        std::vector<quint64> digests;
        std::vector<bool> headerKnown;
    };
    qsizetype stored() const { return store_ ? qsizetype(store_->ends.size()) : 0; }
    qsizetype placeOf(qsizetype i) const { return picked_ ? qsizetype((*picked_)[std::size_t(i)]) : i; }

    std::shared_ptr<const Store> store_;
    std::shared_ptr<const std::vector<quint32>> picked_; // none: every stored one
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
