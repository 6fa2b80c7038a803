#pragma once
// One IMAP response read into its parts (RFC 9051 / RFC 3501, section 7): a tagged status, an
// untagged status or datum, or a continuation request. The values of a datum keep their kinds
// (atom, number, string, NIL, parenthesised list), so that a quoted or literal string can never
// pass for an atom: a server's text is data, never syntax.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <optional>
#include <vector>

namespace plsr {

struct ImapValue {
    enum class Kind { Atom, Number, String, Nil, List };
    Kind kind = Kind::Nil;
    QByteArray text;              // an atom as sent, a number's digits, a string's content (unquoted)
    quint64 number = 0;           // Number only
    std::vector<ImapValue> items; // List only

    bool isAtom(QByteArrayView name) const; // an atom of this name, letter case aside
    bool isText() const { return kind == Kind::Atom || kind == Kind::String || kind == Kind::Number; }
};

struct ImapResponse {
    enum class Kind { Tagged, Untagged, Continuation };
    enum class Status { None, Ok, No, Bad, PreAuth, Bye };

    Kind kind = Kind::Untagged;
    QByteArray tag;                // Tagged only
    Status status = Status::None;  // a status response (tagged always, untagged sometimes)
    QByteArray code;               // its response code's name in capitals ("UIDVALIDITY"), if any
    QByteArrayList codeArguments;  // the code's arguments, split at spaces, as sent
    QByteArray text;               // the human-readable text, or a continuation's base64
    std::optional<quint32> number; // an untagged datum's number ("* 12 EXISTS")
    QByteArray name;               // an untagged datum's name in capitals ("EXISTS", "FETCH")
    std::vector<ImapValue> data;   // the datum's values after its name
};

// A nested list deeper than this is no response of any server: refused, and the stack stays small.
inline constexpr int MaxImapListDepth = 32;

// The response the framer handed out (ImapFramer.h), its last line end included. Nothing when it
// breaks the grammar in a way that leaves its meaning in doubt.
std::optional<ImapResponse> parseImapResponse(QByteArrayView bytes);

// The values of a text that holds nothing but values ("(\HasNoChildren) "/" INBOX"); nothing when
// one of them is malformed.
std::optional<std::vector<ImapValue>> parseImapValues(QByteArrayView bytes);

} // namespace plsr
