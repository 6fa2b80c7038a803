#pragma once
// A filter as one UID SEARCH that narrows the list on the server: only the messages it finds are
// fetched, and MessageFilter still judges each of them, so the server's answer may be wider than
// the filter but must never be narrower. Where the server's matching differs from ours, the
// criterion sent is the wider one:
//   olderThanDays  "OR SENTBEFORE d BEFORE d", d three days past the cut-off's date: IMAP dates
//                  have no time, a server may read a Date in its own zone (at most 14 hours off),
//                  and the choice is made a little later than the search. The arrival date beside
//                  the Date header keeps a message whose Date the server cannot read.
//   largerThan     "LARGER n", exact; past what IMAP's sizes hold, the largest they do.
//   fromContains,  each word of the text on its own (FROM w1 FROM w2 ...): a text found in a
//   subjectContains field holds each of its words, while the server may fold blanks, quotes
//                  and brackets of an address otherwise than we do. A word with a character
//                  beyond ASCII goes as a UTF-8 literal under "CHARSET UTF-8".
// Keep-newest needs the whole list: no query then. Every string goes as a quoted string of
// printable ASCII or as a literal, so no text typed by the user can change the command.

#include "clean/MessageFilter.h"

#include <QByteArrayList>
#include <QDateTime>
#include <optional>

namespace plsr {

// What the server offers that the query depends on.
struct ImapSearchServer {
    bool literalPlus = false;  // LITERAL+: no literal waits for "+"
    bool literalMinus = false; // LITERAL-: the same for literals of at most 4096 octets
    // The server matches FROM and SUBJECT by whole words (Gmail), not as substrings: a word
    // criterion could find fewer than the filter chooses, so none is sent.
    bool matchesWords = false;
};

struct ImapSearchQuery {
    // The command's text, "UID SEARCH ..." without the tag. Every piece but the last ends in a
    // literal's "{n}": the next piece goes after the server's "+". Each piece is sent with CR LF.
    QByteArrayList pieces;
    // "CHARSET UTF-8" is named: a server may refuse it ("[BADCHARSET]").
    bool utf8 = false;
};

// The query for `filter` counted from `now`; none where the server could not narrow the list
// (no criterion it can judge, or one that needs the whole list).
std::optional<ImapSearchQuery> imapSearchQuery(const MessageFilter& filter, const QDateTime& now,
                                               const ImapSearchServer& server);

// A date as IMAP writes it: "4-Jan-2027" (English month, four-digit year); empty outside the
// years 1 to 9999.
QByteArray imapDate(const QDate& date);

} // namespace plsr
