#pragma once
// The fields of a message's header that the list of messages shows, read from the lines of its
// header as TOP gives them: From, Subject and Date, folded lines joined (RFC 5322), encoded words
// decoded (RFC 2047). Nothing else of the header is kept, and of each field only its first
// MaxFieldBytes: what the list keeps of a message does not grow with what its sender wrote.

#include "clean/MessageSummary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace plsr {

class HeaderFields {
public:
    // More than a screen's width of text; the rest of a longer field is dropped.
    static constexpr qsizetype MaxFieldBytes = 2048;

    // One line of the header without its line end. A line that begins with a space or a tab goes
    // on the field before it; the empty line that ends the header ends the reading, and whatever
    // follows it is passed over.
    void addLine(QByteArrayView line);
    // The fields read so far, decoded, into `summary` (its number, id and size stay as they are).
    void fill(MessageSummary& summary) const;
    // A digest of the fields as they came (Message-ID too, which the list does not show): what
    // tells this message from another under the same id and size in a later session.
    quint64 digest() const;
    void clear();

private:
    enum class Field { None, From, Subject, Date, MessageId };

    QByteArray* current();

    Field current_ = Field::None;
    bool ended_ = false;
    // Raw, as the lines gave them; empty: the field did not come (a repeated field counts once).
    QByteArray from_;
    QByteArray subject_;
    QByteArray date_;
    QByteArray messageId_;
    bool fromSeen_ = false;
    bool subjectSeen_ = false;
    bool dateSeen_ = false;
    bool messageIdSeen_ = false;
};

// The text of an unstructured field (or of From, taken whole): encoded words decoded in the
// charset they name, whatever QStringDecoder knows; an unknown charset or a broken word stays as
// it came. Other bytes are read as UTF-8, or as ISO-8859-1 where they are not UTF-8. Control
// characters show as the status line shows them (lineText), and the ends are trimmed.
QString decodeHeaderText(QByteArrayView raw);

// A Date field (RFC 5322, with the obsolete forms still sent: no weekday, two-digit years, zone
// names, comments, no seconds); nothing where it does not read as a real moment.
std::optional<QDateTime> parseMessageDate(QByteArrayView raw);

} // namespace plsr
