#pragma once
// What the user chose to delete, by age, size, sender, subject or by keeping the newest: every
// criterion set narrows the selection. Used alike by the selection window and plsr-clean.

#include "clean/MessageSummary.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace plsr {

struct MessageFilter {
    std::optional<qint32> olderThanDays; // by Date; a message of unknown date is never selected by age
    std::optional<qint64> largerThan;    // octets
    QString fromContains;                // case-insensitive; empty: any
    QString subjectContains;             // case-insensitive; empty: any
    std::optional<qint32> keepNewest;    // the newest N (by Date) are never selected

    bool empty() const;
    // Whether a criterion needs the header fields (From, Subject, Date).
    bool needsHeaders() const;
};

// The indexes in `list` of the messages the filter selects, in list order. `now` is the moment
// ages are counted from.
std::vector<std::size_t> selectMessages(const MessageList& list, const MessageFilter& filter,
                                        const QDateTime& now);

// "10", "10K", "2M", "1G" (1024-based; case-insensitive): octets, or nothing for anything else.
std::optional<qint64> parseSize(const QString& text);

} // namespace plsr
