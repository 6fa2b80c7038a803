#pragma once
// What the user chose to delete, by age, size, sender, subject or by keeping the newest: every
// criterion set narrows the selection, each one judged on the whole list, so that the order in
// which they are given never matters. Used alike by the selection window and plsr-clean.
//
// Where the edges fall, and why:
//   olderThanDays N  a Date more than N × 24 hours before `now`; exactly N days old is kept: a
//                    message is not older than itself. A message of unknown date is never
//                    selected by age, nor is one dated after `now`.
//   largerThan S     more than S octets; exactly S is kept, and so is a size not known.
//   fromContains,    the text anywhere in the decoded field, case-insensitive; a message whose
//   subjectContains  header could not be read matches no text.
//   keepNewest N     the N newest messages of the mailbox by Date are never selected (the later
//                    number wins a tie: it arrived later). A message of unknown date is never
//                    selected by it either: without a date nothing says it is old, and the
//                    criterion is one of age. N at least the count selects nothing.
// No criterion at all selects every message.

#include "clean/MessageSummary.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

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

// "10", "10K", "2M", "1G" (1024-based; case-insensitive): octets, or nothing for anything else
// (blanks, a sign, a fraction, another suffix, more than fits).
std::optional<qint64> parseSize(const QString& text);

} // namespace plsr
