/*
 * Writes UIDs as IMAP sets, divides long lists into chunks, and reads sets back into single UIDs.
 * The writer and the run-based splitter find runs in the same way, so the splitter can work out a
 * set's length without building it. Both count on sorted, distinct input.
 */
#include "clean/imap/ImapUidSet.h"

#include <QByteArrayList>
#include <algorithm>

namespace plsr {

QByteArray imapUidSet(const quint32* uids, std::size_t count) {
    QByteArray set;
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i;
        // For 1, 2, 3, 7 this stops at the 3, giving "1:3", and the next round writes "7".
        while (j + 1 < count && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!set.isEmpty())
            set += ',';
        set += QByteArray::number(uids[i]);
        if (j > i)
            set += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return set;
}

std::vector<UidChunk> chunkUids(std::size_t uids, std::size_t most) {
    std::vector<UidChunk> chunks;
    // With a step of zero the loop below would never end.
    most = std::max<std::size_t>(most, 1);
    for (std::size_t at = 0; at < uids; at += most)
        chunks.push_back({at, std::min(most, uids - at)});
    return chunks;
}

namespace {

std::size_t digits(quint32 n) {
    std::size_t d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}

} // namespace

std::vector<UidChunk> chunkUidRuns(const quint32* uids, std::size_t count, std::size_t mostUids,
                                   std::size_t mostRuns, std::size_t mostOctets) {
    std::vector<UidChunk> chunks;
    mostUids = std::max<std::size_t>(mostUids, 1);
    mostRuns = std::max<std::size_t>(mostRuns, 1);
    UidChunk current{0, 0};
    std::size_t runs = 0;
    std::size_t octets = 0;
    const auto close = [&](std::size_t next) {
        chunks.push_back(current);
        current = UidChunk{next, 0};
        runs = octets = 0;
    };
    for (std::size_t i = 0; i < count;) {
        // The run from i, as far as the chunk has room for its UIDs.
        const std::size_t room = mostUids - current.count;
        std::size_t j = i;
        // A run is cut where the chunk is full: 5, 6, 7 with at most two UIDs become "5:6" and
        // "7".
        while (j + 1 < count && uids[j + 1] == uids[j] + 1 && j + 1 - i < room)
            ++j;
        // Comma, first UID, colon, last UID: "9:12" behind another run costs 1 + 1 + 1 + 2 = 5
        // octets.
        const std::size_t text = (runs > 0 ? 1 : 0) + digits(uids[i]) + (j > i ? 1 + digits(uids[j]) : 0);
        // A chunk's first run is taken whatever its length, so every round either closes a filled
        // chunk or moves i on.
        if (runs > 0 && (runs + 1 > mostRuns || octets + text > mostOctets)) {
            close(i); // the run again, first of the next chunk
            continue;
        }
        current.count += j - i + 1;
        ++runs;
        octets += text;
        i = j + 1;
        // Closing at once keeps the room for the next run at one UID or more.
        if (current.count == mostUids)
            close(i);
    }
    if (current.count > 0)
        chunks.push_back(current);
    return chunks;
}

namespace {

// Signs are refused by hand, because the conversion accepts a leading plus.
std::optional<quint32> uidOf(const QByteArray& text) {
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    if (!ok || n == 0 || n > 0xffffffffULL || text.startsWith('+') || text.startsWith('-'))
        return std::nullopt;
    return quint32(n);
}

} // namespace

std::optional<std::vector<quint32>> parseImapUidSet(const QByteArray& text, std::size_t most) {
    std::vector<quint32> uids;
    if (text.isEmpty())
        return std::nullopt;
    for (const QByteArray& part : text.split(',')) {
        const qsizetype colon = part.indexOf(':');
        const std::optional<quint32> first = uidOf(colon < 0 ? part : part.left(colon));
        const std::optional<quint32> last = colon < 0 ? first : uidOf(part.mid(colon + 1));
        if (!first || !last)
            return std::nullopt;
        const qint64 step = *first <= *last ? 1 : -1;
        const quint64 span = quint64(step > 0 ? *last - *first : *first - *last) + 1;
        // Counted before the range is written out, so "1:4294967295" costs no memory when most is
        // small.
        if (uids.size() + span > most)
            return std::nullopt;
        // The test comes after the push, so both ends are included, and a single UID is a range of
        // one.
        for (qint64 u = *first;; u += step) {
            uids.push_back(quint32(u));
            if (u == qint64(*last))
                break;
        }
    }
    return uids;
}

} // namespace plsr
