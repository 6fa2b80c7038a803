#include "clean/imap/ImapSearchQuery.h"

#include <limits>

namespace plsr {
namespace {

constexpr qint64 SecondsADay = 24 * 60 * 60;
// Days past the cut-off's date: one for a date without time, one for the zone the server reads it
// in, one for the moment the choice is made after the search.
constexpr qint64 DateMarginDays = 3;
constexpr qint64 LargestImapSize = 0xffffffffLL; // RFC 3501's sizes are 32-bit numbers
constexpr qsizetype LiteralMinusMost = 4096;

// Characters that end a word: blanks and controls (never part of a quoted string), and the
// quotes, brackets and separators a server may drop or space otherwise when it reads an address.
bool endsWord(QChar c) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace())
        return true;
    switch (c.unicode()) {
    case u'"':
    case u'\\':
    case u'(':
    case u')':
    case u'<':
    case u'>':
    case u',':
    case u';':
    case u':':
    case u'[':
    case u']':
        return true;
    default:
        return false;
    }
}

// The words of `text`; a surrogate without its pair ends a word as well, since no UTF-8 can say it.
QStringList wordsOf(const QString& text) {
    QStringList words;
    QString word;
    const auto close = [&] {
        if (!word.isEmpty())
            words << word;
        word.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            word += c;
            word += text[++i];
        } else if (c.isSurrogate() || endsWord(c)) {
            close();
        } else {
            word += c;
        }
    }
    close();
    return words;
}

bool ascii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QByteArray quoted(const QByteArray& text) {
    QByteArray q = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + '"';
}

class QueryText {
public:
    explicit QueryText(const ImapSearchServer& server) : server_(server) {}

    void atom(const QByteArray& text) {
        separate();
        current_ += text;
    }
    void string(const QByteArray& text) {
        separate();
        if (ascii(text)) {
            current_ += quoted(text);
            return;
        }
        const bool nonSynchronizing =
            server_.literalPlus || (server_.literalMinus && text.size() <= LiteralMinusMost);
        const QByteArray size = QByteArray::number(text.size());
        if (nonSynchronizing) {
            current_ += '{' + size + "+}\r\n" + text;
            return;
        }
        current_ += '{' + size + '}';
        pieces_ << current_;
        current_ = text;
    }
    bool empty() const { return pieces_.isEmpty() && current_.isEmpty(); }
    QByteArrayList pieces(const QByteArray& head) {
        QByteArrayList out = pieces_;
        out << current_;
        out.front().prepend(head);
        return out;
    }

private:
    void separate() {
        if (!current_.isEmpty() || !pieces_.isEmpty())
            current_ += ' ';
    }

    const ImapSearchServer& server_;
    QByteArrayList pieces_;
    QByteArray current_;
};

} // namespace

QByteArray imapDate(const QDate& date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QByteArray::number(date.day()) + '-' + months[date.month() - 1] + '-' +
           QByteArray::number(date.year()).rightJustified(4, '0');
}

std::optional<ImapSearchQuery> imapSearchQuery(const MessageFilter& filter, const QDateTime& now,
                                               const ImapSearchServer& server) {
    if (filter.keepNewest)
        return std::nullopt; // the newest of the whole folder are kept: it must all be read
    QueryText criteria(server);
    bool utf8 = false;
    if (filter.olderThanDays && *filter.olderThanDays >= 0 && now.isValid()) {
        const QDateTime cutOff = now.toUTC().addSecs(-qint64(*filter.olderThanDays) * SecondsADay);
        const QByteArray date =
            cutOff.isValid() ? imapDate(cutOff.date().addDays(DateMarginDays)) : QByteArray();
        if (!date.isEmpty())
            criteria.atom("OR SENTBEFORE " + date + " BEFORE " + date);
    }
    if (filter.largerThan && *filter.largerThan >= 0)
        criteria.atom("LARGER " + QByteArray::number(std::min(*filter.largerThan, LargestImapSize)));
    if (!server.matchesWords) {
        const auto words = [&](const char* key, const QString& text) {
            for (const QString& word : wordsOf(text)) {
                const QByteArray bytes = word.toUtf8();
                utf8 = utf8 || !ascii(bytes);
                criteria.atom(key);
                criteria.string(bytes);
            }
        };
        words("FROM", filter.fromContains);
        words("SUBJECT", filter.subjectContains);
    }
    if (criteria.empty())
        return std::nullopt;
    ImapSearchQuery query;
    query.utf8 = utf8;
    query.pieces = criteria.pieces(utf8 ? "UID SEARCH CHARSET UTF-8 " : "UID SEARCH ");
    return query;
}

} // namespace plsr
