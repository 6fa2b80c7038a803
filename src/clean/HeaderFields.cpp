#include "clean/HeaderFields.h"

#include "clean/MessageIdentity.h"
#include "clean/ReplyFramer.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace plsr {
namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t';
}

// Whether `line` starts the field `name` ("From", ...), whatever the case, and where its value begins.
std::optional<qsizetype> valueStart(QByteArrayView line, QByteArrayView name) {
    // A line no longer than the name has no room for a colon, and first() below needs that many
    // bytes.
    if (line.size() <= name.size())
        return std::nullopt;
    if (QByteArrayView(line.first(name.size())).compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    qsizetype i = name.size();
    while (i < line.size() && isWhite(line[i]))
        ++i; // obsolete: white space before the colon
    // The colon check keeps a longer name out: "Fromage:" matches "From" but stops at "a". For
    // "Subject : x" the colon is at 8 and the value starts at 9.
    if (i >= line.size() || line[i] != ':')
        return std::nullopt;
    return i + 1;
}

void appendCapped(QByteArray& field, QByteArrayView piece) {
    // With 2040 bytes kept and a piece of 20, room is 8 and only 8 bytes go in; a full field takes
    // none.
    const qsizetype room = HeaderFields::MaxFieldBytes - field.size();
    if (room > 0)
        field.append(piece.first(std::min(room, piece.size())));
}

// Bytes that are not an encoded word: UTF-8 where they are, else ISO-8859-1, which reads any byte.
QString plainText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Underscore is a space and "=E9" is one byte, 14 * 16 + 9 = 233. A "=" without two hex digits
// after it fails the whole word, which then stays as it came.
std::optional<QByteArray> decodeQ(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Strict decoding: by default Qt skips characters outside the alphabet, and a broken word would
// come out as wrong bytes instead of being refused.
std::optional<QByteArray> decodeB(QByteArrayView text) {
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// One encoded word "=?charset?B|Q?text?=" at the start of `from`.
struct EncodedWord {
    qsizetype length = 0;
    QByteArray charset; // without a language ("*en", RFC 2231)
    QByteArray bytes;
};

// In "=?utf-8?Q?a?=" charsetEnd is 7, the encoding letter is at 8, the text runs from 10 to
// textEnd 11, and the length is 13.
std::optional<EncodedWord> encodedWordAt(QByteArrayView from) {
    if (!from.startsWith("=?"))
        return std::nullopt;
    const qsizetype charsetEnd = from.indexOf('?', 2);
    if (charsetEnd < 0 || charsetEnd + 2 >= from.size() || from[charsetEnd + 2] != '?')
        return std::nullopt;
    const qsizetype textStart = charsetEnd + 3;
    // The search starts past the third "?", so that in "?Q?=41?=" the "?=" before "41" is not
    // taken for the end.
    const qsizetype textEnd = from.indexOf("?=", textStart);
    if (textEnd < 0)
        return std::nullopt;
    const QByteArrayView text = from.sliced(textStart, textEnd - textStart);
    // An encoded word holds no white space; without this a stray "=?" could reach across ordinary
    // text to a distant "?=".
    if (text.contains(' ') || text.contains('\t'))
        return std::nullopt;
    const char encoding = from[charsetEnd + 1];
    std::optional<QByteArray> bytes;
    if (encoding == 'B' || encoding == 'b')
        bytes = decodeB(text);
    else if (encoding == 'Q' || encoding == 'q')
        bytes = decodeQ(text);
    if (!bytes)
        return std::nullopt;
    QByteArrayView charset = from.sliced(2, charsetEnd - 2);
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset = charset.first(star);
    if (charset.isEmpty())
        return std::nullopt;
    return EncodedWord{textEnd + 2, charset.toByteArray(), *std::move(bytes)};
}

// Bytes of one charset, joined over adjacent words so that a character split between two comes whole.
std::optional<QString> decodeIn(const QByteArray& charset, const QByteArray& bytes) {
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(bytes));
}

} // namespace

QString decodeHeaderText(QByteArrayView raw) {
    QString text;
    qsizetype plainFrom = 0; // start of the bytes not yet decoded
    qsizetype i = 0;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    QByteArray pendingRaw; // the words as they came, should their charset be unknown
    const auto flushWords = [&] {
        if (pendingRaw.isEmpty())
            return;
        const std::optional<QString> decoded = decodeIn(pendingCharset, pendingBytes);
        text += decoded ? *decoded : plainText(pendingRaw);
        pendingCharset.clear();
        pendingBytes.clear();
        pendingRaw.clear();
    };
    while (i < raw.size()) {
        // A "=" that starts no valid word is passed like other bytes: plainFrom stays put, so it
        // goes out with the plain run around it.
        const std::optional<EncodedWord> word = raw[i] == '=' ? encodedWordAt(raw.sliced(i)) : std::nullopt;
        if (!word) {
            ++i;
            continue;
        }
        // White space between two encoded words is no part of the text (RFC 2047, 6.2).
        const QByteArrayView between = raw.sliced(plainFrom, i - plainFrom);
        const bool onlyWhite = std::all_of(between.begin(), between.end(), isWhite);
        // For "=?utf-8?Q?a?= =?utf-8?Q?b?= c" the first space is dropped and the last kept, giving
        // "ab c". Waiting words are flushed before other text is added, which keeps the order.
        if (!(onlyWhite && !pendingRaw.isEmpty())) {
            flushWords();
            text += plainText(between);
        }
        // Joined bytes are decoded in one charset, so a change of charset ends the group.
        if (!pendingRaw.isEmpty() && word->charset.compare(pendingCharset, Qt::CaseInsensitive) != 0)
            flushWords();
        pendingCharset = word->charset;
        pendingBytes += word->bytes;
        pendingRaw += raw.sliced(i, word->length);
        i += word->length;
        plainFrom = i;
    }
    flushWords();
    text += plainText(raw.sliced(plainFrom));
    // Comes after decoding because an encoded word can itself carry control characters, such as
    // "=0A".
    return lineText(text).trimmed();
}

// A fresh object also resets ended_ and the seen flags; left set, they would make addLine pass
// over the next message's fields.
void HeaderFields::clear() {
    *this = HeaderFields();
}

QByteArray* HeaderFields::current() {
    switch (current_) {
    case Field::From:
        return &from_;
    case Field::Subject:
        return &subject_;
    case Field::Date:
        return &date_;
    case Field::MessageId:
        return &messageId_;
    case Field::None:
        break;
    }
    return nullptr;
}

void HeaderFields::addLine(QByteArrayView line) {
    if (ended_)
        return;
    if (line.isEmpty()) {
        ended_ = true;
        return;
    }
    if (isWhite(line[0])) {
        // Unfolding takes away the line break only: the white space stays.
        if (QByteArray* field = current())
            appendCapped(*field, line);
        return;
    }
    current_ = Field::None;
    struct Known {
        QByteArrayView name;
        Field field;
        bool* seen;
        QByteArray* value;
    };
    const std::array<Known, 4> known{{{"From", Field::From, &fromSeen_, &from_},
                                      {"Subject", Field::Subject, &subjectSeen_, &subject_},
                                      {"Date", Field::Date, &dateSeen_, &date_},
                                      {"Message-ID", Field::MessageId, &messageIdSeen_, &messageId_}}};
    for (const Known& k : known) {
        const std::optional<qsizetype> start = valueStart(line, k.name);
        if (!start)
            continue;
        if (*k.seen)
            return; // the first one counts
        *k.seen = true;
        current_ = k.field;
        appendCapped(*k.value, line.sliced(*start));
        return;
    }
}

void HeaderFields::fill(MessageSummary& summary) const {
    summary.from = decodeHeaderText(from_);
    summary.subject = decodeHeaderText(subject_);
    summary.date = parseMessageDate(date_);
    summary.headerDigest = digest();
}

quint64 HeaderFields::digest() const {
    // Each field with its place and its length, so that text moved from one field to the next
    // gives another digest; white space at the ends does not count (folding may differ).
    quint64 hash = stableHash({});
    for (const QByteArray* field : {&date_, &from_, &subject_, &messageId_}) {
        const QByteArray value = field->trimmed();
        const QByteArray length = QByteArray::number(value.size()) + ':';
        hash = stableHash(value, stableHash(length, hash));
    }
    return hash;
}

} // namespace plsr
