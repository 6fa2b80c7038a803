#include "clean/MessageListing.h"

#include "clean/CommandLine.h"

#include <algorithm>
#include <utility>

namespace plsr {
namespace {

// "<number> <rest>" of a UIDL or LIST line; the number 0 for a line that has none.
std::pair<qint32, QByteArrayView> numbered(QByteArrayView line) {
    line = line.trimmed();
    const qsizetype space = line.indexOf(' ');
    bool ok = false;
    const qint32 no = line.first(space < 0 ? line.size() : space).toInt(&ok);
    if (!ok || space < 0)
        return {0, {}};
    // The view returned points into the caller's line, so it must be used before that line goes
    // away.
    return {no, line.sliced(space + 1).trimmed()};
}

QByteArray topCommand(qint32 no) {
    return QByteArrayLiteral("TOP ") + QByteArray::number(no) + QByteArrayLiteral(" 0\r\n");
}

} // namespace

qint64 MessageListing::passedOverBytes(qint64 size) const {
    return 2 * (size >= 0 ? size : run_.state.MsgBytes) + MultiLineReply::MaxBodyBytes;
}

void MessageListing::start(qint32 count, bool uidl, bool top, std::function<void()> read) {
    count_ = count;
    top_ = top;
    read_ = std::move(read);
    body_ = Body::None;
    // A list that is only shown asks no ids: no room is kept for them.
    identitiesOnly_ = run_.request.choiceAsRead && !run_.request.listOnly && run_.request.chosen.isEmpty();
    ids_.clear();
    idStart_.assign(run_.request.listOnly ? 0 : std::size_t(count), NoId);
    idLength_.assign(idStart_.size(), 0);
    sizes_.assign(std::size_t(count), -1);
    digests_.assign(identitiesOnly_ && top ? std::size_t(count) : 0, 0);
    headerKnown_.assign(digests_.size(), false);
    list_.clear();
    if (!run_.request.listOnly && !identitiesOnly_)
        list_.reserve(std::size_t(count));
    told_ = 0;
    rowsDone_ = 0;
    topsSent_ = 0;
    topsAnswered_ = 0;
    headersRead_ = 0;
    strict_ = StrictIds(count);
    distinct_ = UidlHashes();
    idsUsable_ = false;
    sizesKnown_ = false;
    sizesAsked_ = false;
    window_.start(count);
    run_.window.showStatus(QStringLiteral("Reading message list"));
    if (uidl)
        return askUidl();
    askSizes();
}

void MessageListing::askUidl() {
    run_.state.Step = AwaitListUidlReply;
    // Where the server pipelines, LIST goes with UIDL: the sizes are asked whatever UIDL answers.
    sizesAsked_ = window_.pipelined();
    if (sizesAsked_)
        (void)run_.send(QByteArrayLiteral("UIDL\r\nLIST\r\n"), run_.replyDeadline(), 2);
    else
        (void)run_.send(QByteArrayLiteral("UIDL\r\n"));
}

void MessageListing::askSizes() {
    run_.state.Step = AwaitListReply;
    if (!std::exchange(sizesAsked_, false))
        (void)run_.send(QByteArrayLiteral("LIST\r\n"));
}

void MessageListing::onReply(const QByteArray& reply) {
    const bool ok = reply.startsWith('+');
    switch (run_.state.Step) {
    case AwaitListUidlReply:
        if (!ok)
            return askSizes(); // no ids: the rows still have their numbers
        body_ = Body::Uidl;
        break;
    case AwaitListReply:
        if (!ok)
            return askHeaders(); // sizes unknown
        body_ = Body::Sizes;
        break;
    case AwaitTopReply: {
        // The rows before this message have no header asked.
        const qint32 no = answeringTops_.next();
        while (rowsDone_ < no - 1)
            pushRow(false);
        if (!ok)
            return rowDone(false);
        body_ = Body::Header;
        fields_.clear();
        headerBytes_ = 0;
        break;
    }
    default:
        return;
    }
    listingLines_ = 0;
    // The body is no reply of its own: it has the time its size needs, from its status line on.
    if (run_.state.Step == AwaitTopReply)
        run_.startLongReply(passedOverBytes(sizes_[std::size_t(rowsDone_)]));
    else
        run_.startLongReply(qint64(count_) * ListingLineBytes);
}

MultiLineReply::Progress MessageListing::read() {
    const MultiLineReply::Progress progress = body_ == Body::Header       ? readHeader()
                                              : body_ == Body::PassedOver ? passOver()
                                                                          : readListing();
    if (progress != MultiLineReply::Progress::Pending)
        return progress;
    // A reply that never ends is ended by the deadline.
    if (!run_.longReplyGoesOn())
        return progress;
    // The read has run out in the middle of a header: the rows it brought are told now, not when
    // a read happens to end where a header does.
    if (run_.state.Step == AwaitTopReply && run_.framer.pendingLines() == 0) {
        tellRows();
        sendTops();
    }
    return progress;
}

MultiLineReply::Progress MessageListing::readListing() {
    while (true) {
        if (run_.framer.overlong())
            return MultiLineReply::Progress::Overlong;
        const std::optional<QByteArray> raw = run_.framer.nextLine();
        if (!raw)
            return MultiLineReply::Progress::Pending;
        QByteArrayView line = withoutLineEnd(*raw);
        if (line == ".")
            break;
        // A listing longer than the count STAT gave is no answer.
        if (++listingLines_ > count_)
            return MultiLineReply::Progress::Overlong;
        if (line.startsWith('.'))
            line = line.sliced(1);
        if (body_ == Body::Uidl) {
            if (const std::optional<QByteArrayView> id = strict_.take(line)) {
                keepId(std::size_t(listedId(line)->number - 1), *id);
                distinct_.add(*id);
            }
            continue;
        }
        const auto [no, rest] = numbered(line);
        if (no < 1 || no > count_)
            continue;
        bool ok = false;
        const qsizetype space = rest.indexOf(' ');
        const qint64 size = rest.first(space < 0 ? rest.size() : space).toLongLong(&ok);
        sizes_[std::size_t(no - 1)] = ok && size >= 0 ? size : -1;
    }
    run_.longReplyDone();
    const Body done = std::exchange(body_, Body::None);
    if (done == Body::Uidl) {
        distinct_.finish();
        idsUsable_ = strict_.whole(distinct_.size());
        distinct_ = UidlHashes();
        if (!idsUsable_)
            dropIds();
        askSizes();
        return MultiLineReply::Progress::Complete;
    }
    sizesKnown_ = std::all_of(sizes_.cbegin(), sizes_.cend(), [](qint64 size) { return size >= 0; });
    askHeaders();
    return MultiLineReply::Progress::Complete;
}

MultiLineReply::Progress MessageListing::readHeader() {
    while (true) {
        const bool overCap = run_.framer.overlong() || headerBytes_ > MultiLineReply::MaxBodyBytes;
        if (overCap) {
            // The fields read so far stand; the rest is passed over.
            body_ = Body::PassedOver;
            passed_.clear();
            passed_.passOver(passedOverBytes(sizes_[std::size_t(rowsDone_)]));
            return passOver();
        }
        const std::optional<QByteArray> raw = run_.framer.nextLine();
        if (!raw)
            return MultiLineReply::Progress::Pending;
        headerBytes_ += raw->size();
        QByteArrayView line = withoutLineEnd(*raw);
        if (line == ".")
            break;
        if (line.startsWith('.'))
            line = line.sliced(1);
        fields_.addLine(line);
    }
    body_ = Body::None;
    run_.longReplyDone();
    rowDone(true);
    return MultiLineReply::Progress::Complete;
}

MultiLineReply::Progress MessageListing::passOver() {
    const MultiLineReply::Progress progress = passed_.readFrom(run_.framer);
    if (progress == MultiLineReply::Progress::Complete) {
        body_ = Body::None;
        run_.longReplyDone();
        rowDone(true);
    }
    return progress;
}

void MessageListing::askHeaders() {
    tops_ = MessageSet();
    if (top_ && !headersOf_) {
        tops_ = MessageSet::range(1, count_);
    } else if (top_) {
        QList<qint32> wanted;
        for (std::size_t i = 0; i < idStart_.size(); ++i)
            if (!idAt(i).isEmpty() && headersOf_->contains(idAt(i).toByteArray()))
                wanted << qint32(i + 1);
        tops_ = MessageSet::of(wanted);
    }
    sendingTops_.rewind();
    answeringTops_.rewind();
    if (tops_.isEmpty()) {
        while (rowsDone_ < count_) {
            pushRow(false);
            // Rows that are not kept go in parts, as headers would have brought them.
            if ((run_.request.listOnly || identitiesOnly_) && list_.size() == RowsShownAtOnce)
                tellRows();
        }
        return finish();
    }
    run_.state.Step = AwaitTopReply;
    sendTops();
}

void MessageListing::sendTops() {
    const qint32 room =
        qint32(std::min<qint64>(window_.size() - run_.outstanding(), tops_.size() - topsSent_));
    if (room <= 0)
        return;
    QByteArray batch;
    batch.reserve(room * (CommandWindow::LongestCommand + 1));
    MessageSet::Walk walk = sendingTops_;
    for (qint32 i = 1; i <= room; ++i)
        batch += topCommand(walk.next());
    // Once headers are on their way, the lines that wait are theirs: only the first batch is
    // sent as any command is.
    const bool sent =
        topsSent_ == 0 ? run_.send(batch, run_.replyDeadline(), room) : run_.sendAmid(batch, room);
    if (sent) {
        topsSent_ += room;
        sendingTops_ = walk;
    }
}

void MessageListing::rowDone(bool headerRead) {
    pushRow(headerRead);
    // The last header asked: the rows after it have none.
    if (++topsAnswered_ == tops_.size())
        while (rowsDone_ < count_)
            pushRow(false);
    if (rowsDone_ == count_)
        return finish();
    // Replies that came in the same read are taken first: one report, one write for all of them.
    if (run_.state.Step == AwaitTopReply && run_.framer.pendingLines() == 0) {
        tellRows();
        sendTops();
    }
}

void MessageListing::pushRow(bool headerRead) {
    const std::size_t at = std::size_t(rowsDone_++);
    MessageSummary row;
    row.number = qint32(at + 1);
    if (at < idStart_.size())
        row.uidl = QString::fromLatin1(idAt(at));
    row.size = sizes_[at];
    row.headerRead = headerRead;
    if (headerRead) {
        fields_.fill(row);
        ++headersRead_;
    }
    if (at < digests_.size()) {
        digests_[at] = row.headerDigest;
        headerKnown_[at] = headerRead;
    }
    list_.push_back(std::move(row));
}

void MessageListing::tellRows() {
    if (told_ == list_.size())
        return;
    const std::size_t firstNew = std::exchange(told_, list_.size());
    run_.window.showProgress(rowsDone_, count_);
    run_.window.messagesRead(list_, firstNew);
    // Shown is done with: a list of any length holds only the rows of one read.
    if (run_.request.listOnly || identitiesOnly_) {
        list_.clear();
        told_ = 0;
    }
}

void MessageListing::finish() {
    tellRows();
    if (!identitiesOnly_)
        release();
    if (run_.outstanding() == 0)
        run_.connection.replyArrived();
    if (run_.running())
        read_();
}

QByteArrayView MessageListing::idAt(std::size_t at) const {
    if (at >= idStart_.size() || idStart_[at] == NoId)
        return {};
    return QByteArrayView(ids_).sliced(idStart_[at], idLength_[at]);
}

void MessageListing::keepId(std::size_t at, QByteArrayView id) {
    // StrictIds lets no id past MaxIdBytes through, nor a buffer past what 32 bits can place.
    if (at >= idStart_.size() || id.size() > MessageIdentity::MaxIdBytes || ids_.size() + id.size() >= NoId)
        return;
    idStart_[at] = quint32(ids_.size());
    idLength_[at] = quint8(id.size());
    ids_.append(id);
}

void MessageListing::dropIds() {
    ids_ = QByteArray();
    std::fill(idStart_.begin(), idStart_.end(), NoId);
}

MessageIdentities MessageListing::identitiesOf(const MessageSet& numbers) const {
    MessageIdentities out;
    for (MessageSet::Walk walk(numbers); !walk.done();) {
        const std::size_t at = std::size_t(walk.next() - 1);
        if (at >= sizes_.size())
            continue;
        const bool known = at < headerKnown_.size() && headerKnown_[at];
        out.append({idAt(at).toByteArray(), sizes_[at], known ? digests_[at] : 0, known});
    }
    out.squeeze();
    return out;
}

void MessageListing::release() {
    ids_ = QByteArray();
    idStart_ = {};
    idLength_ = {};
    sizes_ = {};
    digests_ = {};
    headerKnown_ = {};
}

} // namespace plsr
