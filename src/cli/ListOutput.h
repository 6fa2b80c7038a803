#pragma once
// What --list prints: the selected messages, one a line with tabs between number, date, size,
// from and subject, or one JSON array of objects. The fields come from the server: their control
// characters, tabs and line ends included, are shown as "?" as on the status line, so that a
// line is always one message and nothing reaches the terminal as an escape.

#include "clean/MessageSummary.h"
#include "cli/CommandLine.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace plsr::cli {

// Whether --list prints its lines as the rows come, keeping none: JSON's one array, and a list
// that keeps the newest out of it, wait for the whole list.
bool listsAsRead(const CommandLine& options);

// The Date as ISO 8601 with the zone it was written in, or "unknown"; a size not listed is
// "unknown" too (null in JSON, as a date not known).
QString listedDate(const MessageSummary& message);
QString listingLine(const MessageSummary& message);
// The messages at `selected` in `list`, in that order.
QByteArray listingJson(const MessageList& list, const std::vector<std::size_t>& selected);

} // namespace plsr::cli
