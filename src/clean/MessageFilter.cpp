/*
 * Turns a filter and a message list into the indexes of the messages chosen, and a size typed as
 * text into octets. selectMessages first works out over the whole list which messages are the
 * newest, then walks the list once and drops a message at the first criterion it fails. Nothing is
 * kept between calls, and the current time comes in as a parameter.
 */
#include "clean/MessageFilter.h"

#include <algorithm>
#include <limits>

namespace plsr {
namespace {

constexpr qint64 SecondsADay = 24 * 60 * 60;

// For 2 days the edge is 172,800 seconds, and 172,801 is the first age that passes. The product is
// taken in 64 bits because 24,856 days of seconds no longer fit in 32.
bool olderThan(const MessageSummary& message, qint32 days, const QDateTime& now) {
    // Counted in seconds, not calendar days: a change of daylight saving time in between must
    // not move the edge by an hour.
    return message.date && message.date->secsTo(now) > qint64(days) * SecondsADay;
}

bool contains(const QString& field, const QString& text) {
    return text.isEmpty() || field.contains(text, Qt::CaseInsensitive);
}

// Marks the newest `keep` dated messages as kept.
std::vector<bool> newestOf(const MessageList& list, qint32 keep) {
    std::vector<bool> kept(list.size(), false);
    std::vector<std::size_t> dated;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].date)
            dated.push_back(i);
    // A negative keep counts as 0, and the count stops at the number of dated messages, so the
    // middle given to partial_sort never lies past the end.
    const std::size_t count = std::min(dated.size(), static_cast<std::size_t>(std::max(keep, 0)));
    const auto newer = [&list](std::size_t a, std::size_t b) {
        if (*list[a].date != *list[b].date)
            return *list[a].date > *list[b].date;
        return list[a].number > list[b].number;
    };
    std::partial_sort(dated.begin(), dated.begin() + static_cast<std::ptrdiff_t>(count), dated.end(), newer);
    for (std::size_t i = 0; i < count; ++i)
        kept[dated[i]] = true;
    return kept;
}

} // namespace

bool MessageFilter::empty() const {
    return !olderThanDays && !largerThan && fromContains.isEmpty() && subjectContains.isEmpty() &&
           !keepNewest;
}

bool MessageFilter::needsHeaders() const {
    return olderThanDays || !fromContains.isEmpty() || !subjectContains.isEmpty() || keepNewest;
}

std::vector<std::size_t> selectMessages(const MessageList& list, const MessageFilter& filter,
                                        const QDateTime& now) {
    const std::vector<bool> kept =
        filter.keepNewest ? newestOf(list, *filter.keepNewest) : std::vector<bool>();
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MessageSummary& message = list[i];
        if (filter.olderThanDays && !olderThan(message, *filter.olderThanDays, now))
            continue;
        if (filter.largerThan && !(message.size >= 0 && message.size > *filter.largerThan))
            continue;
        if (!contains(message.from, filter.fromContains) ||
            !contains(message.subject, filter.subjectContains))
            continue;
        // kept is empty when keepNewest is not set, so that must be tested before kept[i] is read.
        if (filter.keepNewest && (!message.date || kept[i]))
            continue;
        selected.push_back(i);
    }
    return selected;
}

std::optional<qint64> parseSize(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    qint64 unit = 1;
    QStringView digits(text);
    switch (text.back().toUpper().unicode()) {
    case u'K':
        unit = qint64(1) << 10;
        break;
    case u'M':
        unit = qint64(1) << 20;
        break;
    case u'G':
        unit = qint64(1) << 30;
        break;
    default:
        break;
    }
    if (unit != 1)
        digits.chop(1);
    // A lone suffix such as "K" leaves nothing to count.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') // also keeps out the signs and blanks that toLongLong would take
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined: value * 10 + digit fits
        // exactly when value is at most (max - digit) / 10.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > std::numeric_limits<qint64>::max() / unit)
        return std::nullopt;
    // "10K" arrives here as value 10 and unit 1024, which gives 10240.
    return value * unit;
}

} // namespace plsr
