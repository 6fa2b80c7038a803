/*
 * Splits a file into lines that keep their exact text and line end, and marks in each where the
 * name and value lie. Lookups and edits all go through find(), which returns line indexes, so
 * reading and writing agree on which section and key count. An edit rebuilds or inserts only the
 * lines it needs, and joining the lines again gives the file's bytes.
 */
#include "platform/core/ProfileFile.h"

#include <QStringDecoder>

namespace plsr::profile {

namespace {

using Line = Document::Line;
using Kind = Document::Kind;

// The cast matters where char is signed: the bytes of non-ASCII UTF-8 characters would be negative
// there and count as blank.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Works on single bytes and leaves those of multi-byte characters alone, so names that differ in
// the case of an accented letter stay different.
char foldAZ(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// Narrows the half-open range [begin, end); a range of blanks alone ends up empty, with begin
// equal to end.
void trim(const QByteArray& text, qsizetype& begin, qsizetype& end) {
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
}

// Records offsets into the text instead of copies. For " a = 5 " the trimmed range is 1 to 6 and
// "=" is at 3, so the name is 1 to 2 and the value 5 to 6. Blank lines and comments keep
// Kind::Other.
void classify(Line& line) {
    const QByteArray& text = line.text;
    qsizetype begin = 0;
    qsizetype end = text.size();
    trim(text, begin, end);
    if (begin == end || text[begin] == ';')
        return;
    if (text[begin] == '[') {
        // Without a "]" the name runs to the end of the trimmed line; text after a "]" is ignored.
        qsizetype close = begin + 1;
        while (close < end && text[close] != ']')
            ++close;
        line.kind = Kind::Section;
        line.nameBegin = begin + 1;
        line.nameEnd = close;
        trim(text, line.nameBegin, line.nameEnd);
        return;
    }
    const qsizetype equals = text.indexOf('=', begin);
    if (equals < 0 || equals >= end)
        return;
    line.kind = Kind::Key;
    line.nameBegin = begin;
    line.nameEnd = equals;
    trim(text, line.nameBegin, line.nameEnd);
    line.valueBegin = equals + 1;
    line.valueEnd = end;
    trim(text, line.valueBegin, line.valueEnd);
}

bool nameIs(const Line& line, const QByteArray& wanted) {
    if (line.nameEnd - line.nameBegin != wanted.size())
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (foldAZ(line.text[line.nameBegin + i]) != foldAZ(wanted[i]))
            return false;
    return true;
}

QByteArray encodedValue(QStringView value) {
    QByteArray bytes = value.toUtf8();
    // A line break left in the value would end the line early, and the rest would be read as a
    // line of its own.
    bytes.replace('\r', ' ').replace('\n', ' ');
    if (bytes.isEmpty())
        return bytes;
    // Reading trims blanks and then removes one pair of matching quotes, so the added pair shields
    // both: 'x' in single quotes is stored as "'x'" and comes back with its single quotes. A lone
    // quote character needs no shield, as reading strips only from two bytes up.
    const bool losesEnds = isBlank(bytes.front()) || isBlank(bytes.back());
    const bool losesQuotes = bytes.size() >= 2 && isQuote(bytes.front()) && bytes.front() == bytes.back();
    if (losesEnds || losesQuotes)
        return '"' + bytes + '"';
    return bytes;
}

// Lines are built here so that the offsets always belong to the text they are stored with.
Line newLine(const QByteArray& text, const QByteArray& end) {
    Line line;
    line.text = text;
    line.end = end;
    classify(line);
    return line;
}

} // namespace

Document::Document(const QByteArray& file) {
    qsizetype pos = 0;
    if (file.startsWith("\xEF\xBB\xBF")) {
        byteOrderMark_ = file.left(3);
        pos = 3;
    }
    while (pos < file.size()) {
        const qsizetype lf = file.indexOf('\n', pos);
        const qsizetype next = lf < 0 ? file.size() : lf + 1;
        qsizetype contentEnd = lf < 0 ? file.size() : lf;
        // "a=1\r\nb=2" gives "a=1" with the end "\r\n", then "b=2" with an empty end. Only the
        // last line can have an empty end.
        if (lf > pos && file[lf - 1] == '\r')
            --contentEnd;
        lines_.append(newLine(file.mid(pos, contentEnd - pos), file.mid(contentEnd, next - contentEnd)));
        pos = next;
    }
    const qsizetype firstLf = file.indexOf('\n');
    if (firstLf > 0 && file[firstLf - 1] == '\r')
        lineEnd_ = QByteArrayLiteral("\r\n");
    else if (firstLf >= 0)
        lineEnd_ = QByteArrayLiteral("\n");
    else
#ifdef Q_OS_WIN
        lineEnd_ = QByteArrayLiteral("\r\n");
#else
        lineEnd_ = QByteArrayLiteral("\n");
#endif
}

Document::Hit Document::find(QStringView section, QStringView key) const {
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    Hit hit;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (hit.header >= 0)
                break; // only the first matching section counts
            // The header stands in as lastKey until a key is seen, so a section without keys gets
            // its first one right below the header.
            if (nameIs(line, sectionName))
                hit.header = hit.lastKey = i;
        } else if (line.kind == Kind::Key && hit.header >= 0) {
            // Comments and blank lines do not move lastKey, so a new key lands before the blank
            // lines that set off the next section.
            hit.lastKey = i;
            if (hit.key < 0 && nameIs(line, keyName))
                hit.key = i;
        }
    }
    return hit;
}

std::optional<QString> Document::value(QStringView section, QStringView key) const {
    const Hit hit = find(section, key);
    if (hit.key < 0)
        return std::nullopt;
    const Line& line = lines_[hit.key];
    qsizetype begin = line.valueBegin;
    qsizetype end = line.valueEnd;
    if (end - begin >= 2 && isQuote(line.text[begin]) && line.text[begin] == line.text[end - 1]) {
        ++begin;
        --end;
    }
    // QString::fromUtf8 would drop a U+FEFF at the start of the value; this one keeps it.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(QByteArrayView(line.text.constData() + begin, end - begin));
}

void Document::setValue(QStringView section, QStringView key, QStringView value) {
    const Hit hit = find(section, key);
    const QByteArray encoded = encodedValue(value);

    if (hit.key >= 0) {
        // The text up to the end of the name is kept, but blanks around "=" are not: "  Port =
        // 110" set to 995 becomes "  Port=995".
        Line& line = lines_[hit.key];
        line = newLine(line.text.left(line.nameEnd) + '=' + encoded, line.end);
        return;
    }
    const Line keyLine = newLine(key.toUtf8() + '=' + encoded, lineEnd_);
    if (hit.header >= 0) {
        // This reference must not be used after the insert below, which can move the lines in
        // memory.
        Line& after = lines_[hit.lastKey];
        if (after.end.isEmpty()) // the file's last line, without a line end
            after.end = lineEnd_;
        lines_.insert(hit.lastKey + 1, keyLine);
        return;
    }
    // Without a line end here, bytes() would join the new header to the last line.
    if (!lines_.isEmpty() && !lines_.back().end.endsWith('\n'))
        lines_.back().end = lineEnd_;
    else if (lines_.isEmpty() && !byteOrderMark_.isEmpty())
        lines_.append(newLine(QByteArray(), lineEnd_)); // a file of a byte order mark alone
    lines_.append(newLine('[' + section.toUtf8() + ']', lineEnd_));
    lines_.append(keyLine);
}

QStringList Document::sectionNames() const {
    QStringList names;
    QList<QByteArray> folded;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section)
            continue;
        const QByteArray name = line.text.mid(line.nameBegin, line.nameEnd - line.nameBegin);
        // The folded copy serves only to compare: "[Mail]" followed by "[MAIL]" gives the one name
        // "Mail".
        QByteArray key = name;
        for (char& c : key)
            c = foldAZ(c);
        if (folded.contains(key))
            continue;
        folded << key;
        names << QString::fromUtf8(name);
    }
    return names;
}

void Document::removeSection(QStringView section) {
    // Only the header of the hit is used, so the empty key does not matter.
    const Hit hit = find(section, QStringView());
    if (hit.header < 0)
        return;
    // Comments and blank lines up to the next header go too. If a later section has the same name,
    // lookups find that one from now on.
    qsizetype end = hit.header + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::Section)
        ++end;
    lines_.remove(hit.header, end - hit.header);
}

QByteArray Document::bytes() const {
    QByteArray out = byteOrderMark_;
    for (const Line& line : lines_)
        out += line.text + line.end;
    return out;
}

std::optional<QString> lookup(const QByteArray& file, QStringView section, QStringView key) {
    return Document(file).value(section, key);
}

// Parses and joins the whole file on each call; for several changes, keep one Document instead.
QByteArray withValue(const QByteArray& file, QStringView section, QStringView key, QStringView value) {
    Document document(file);
    document.setValue(section, key, value);
    return document.bytes();
}

} // namespace plsr::profile
