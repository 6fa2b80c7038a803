#pragma once
// The list of messages read before a chosen deletion: UIDL where the server lists it, LIST for
// the sizes, then TOP n 0 for every message's header, pipelined as DELE are (CommandWindow.h).
// Every reply is read line by line as it comes. Of a header only the fields of MessageSummary are
// kept (HeaderFields.h), so the list grows with the count of messages, not with their headers: a
// header past MultiLineReply::MaxBodyBytes, or with a line past the framer's cap, keeps the
// fields read before that point and the rest of it is passed over unread (up to twice the
// message's size and a margin, as a download's content is).
//
// A server that does not list TOP is asked nothing more: every row has its size only. A "-" to
// UIDL leaves the ids empty, to LIST the sizes unknown, to one TOP that message's header unread.
// A UIDL listing that does not give every message an id of its own (StrictIds) leaves every id
// empty: ids kept are never longer than MessageIdentity::MaxIdBytes.
// The window hears of the rows as they come, at the pace the progress fill moves: once for all the
// replies that one read brought. A front end that only shows them (CleanRequest::listOnly), or
// that chooses each one as it hears of it (CleanRequest::choiceAsRead), has none kept once it has
// heard of them: of a choice as read only each message's identity is kept (its id, its size, and
// its header's digest where one was read), for identitiesOf(). Ids wait for their rows in one
// buffer, not in a string each.

#include "clean/CleanRun.h"
#include "clean/CommandWindow.h"
#include "clean/HeaderFields.h"
#include "clean/MessageIdentity.h"
#include "clean/MessageSet.h"
#include "clean/MessageSummary.h"
#include "clean/MultiLineReply.h"
#include "clean/UidlHashes.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace plsr {

class MessageListing {
public:
    // Without TOP no read brings rows: a list that is only shown tells them this many at a time.
    static constexpr std::size_t RowsShownAtOnce = 4096;

    explicit MessageListing(CleanRun& run) : run_(run) {}

    void setPipelined(bool pipelined) { window_.setPipelined(pipelined); }
    // STAT counted `count` messages (at least one); `uidl` and `top`: whether UIDL and TOP may be
    // asked. `read` follows once the whole list is read.
    void start(qint32 count, bool uidl, bool top, std::function<void()> read);
    // Before start(): the header only of the messages listed under these ids (messages chosen
    // earlier, found again), and the other rows have none; nothing given: every header.
    void readHeadersOf(std::optional<QSet<QByteArray>> ids) { headersOf_ = std::move(ids); }
    // The status line to UIDL, LIST or TOP (CleanState::Step says which).
    void onReply(const QByteArray& reply);
    // A listing or a header is under way: read() takes its lines.
    bool reading() const { return body_ != Body::None; }
    MultiLineReply::Progress read();

    // Every row, unless the request is listOnly or choiceAsRead: then the rows not yet told, if any.
    const MessageList& list() const { return list_; }
    // The front end chose as it heard of the rows: identitiesOf() stands for them.
    bool keepsIdentitiesOnly() const { return identitiesOnly_; }
    // Once the list is read with keepsIdentitiesOnly(): the identities of the messages at
    // `numbers`, in their order.
    MessageIdentities identitiesOf(const MessageSet& numbers) const;
    // Gives back what the list kept, once nothing more is wanted of it.
    void release();
    // Whether any message's header was read.
    bool anyHeaderRead() const { return headersRead_ > 0; }
    // Whether every message has an id of its own, and a size: what finds it again later.
    bool identitiesUsable() const { return idsUsable_ && sizesKnown_; }

private:
    enum class Body { None, Uidl, Sizes, Header, PassedOver };

    void askUidl();
    void askSizes();
    void askHeaders();
    void sendTops();
    void afterTopReply();
    void rowDone(bool headerRead);
    void pushRow(bool headerRead);
    void tellRows();
    void finish();
    MultiLineReply::Progress readListing();
    MultiLineReply::Progress readHeader();
    MultiLineReply::Progress passOver();
    // The most a header may hold, with what is passed over of it: a message of `size` bytes
    // (unknown: the mailbox's), twice that for servers that count bare line ends, and a margin.
    qint64 passedOverBytes(qint64 size) const;

    CleanRun& run_;
    CommandWindow window_{run_};
    std::function<void()> read_;
    qint32 count_ = 0;
    bool top_ = false;
    Body body_ = Body::None;
    qint32 listingLines_ = 0;
    qint64 headerBytes_ = 0;
    HeaderFields fields_;
    MultiLineReply passed_;
    // The id of the message at `at` (its number less one); empty: none listed.
    QByteArrayView idAt(std::size_t at) const;
    void keepId(std::size_t at, QByteArrayView id);
    void dropIds();

    // The ids and sizes by number, until the row of their message is made (with
    // keepsIdentitiesOnly(), until release()): every id in one buffer, where each starts.
    static constexpr quint32 NoId = 0xffffffffu;
    QByteArray ids_;
    std::vector<quint32> idStart_;
    std::vector<quint8> idLength_;
    std::vector<qint64> sizes_;
    // With keepsIdentitiesOnly() and headers asked: each row's digest and whether it was read.
    std::vector<quint64> digests_;
    std::vector<bool> headerKnown_;
    bool identitiesOnly_ = false;
    MessageList list_;
    std::size_t told_ = 0; // rows of list_ the window has heard of
    qint32 rowsDone_ = 0;  // rows made, kept or not (CleanRequest::listOnly)
    qint32 topsSent_ = 0;
    qint32 topsAnswered_ = 0;
    // The messages whose header is asked, in order.
    MessageSet tops_;
    MessageSet::Walk sendingTops_{tops_};
    MessageSet::Walk answeringTops_{tops_};
    std::optional<QSet<QByteArray>> headersOf_;
    qint32 headersRead_ = 0;
    StrictIds strict_{0};
    UidlHashes distinct_;
    bool idsUsable_ = false;
    bool sizesKnown_ = false;
    bool sizesAsked_ = false; // LIST went out with UIDL
};

} // namespace plsr
