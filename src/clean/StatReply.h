#pragma once
// The figures of a STAT reply, "+OK <count> <size>" and its line end, read as a pure function of
// the reply so that every odd form a server sends can be tried in a table.

#include <QString>
#include <QStringView>
#include <optional>

namespace plsr {

struct StatFigures {
    QString countText; // the count as the server wrote it ("02"), which the status line shows
    qint32 count = 0;
    qint64 bytes = 0; // mailboxes beyond 2 GiB are the ones most worth emptying
};

// The status indicator is dropped up to the first space; the size runs from the next space to
// the CR and the count is what comes before that space. None when the reply does not begin with
// "+OK", when the count or the size is not an integer (a reply that ends with LF alone, a missing
// size), or when either is negative.
std::optional<StatFigures> parseStatReply(QStringView reply);

} // namespace plsr
