#include "platform/core/ProfileFile.h"

#include <QList>

namespace plsr::profile {

namespace {

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

char foldAZ(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// [begin, end) of a byte range of the file.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

enum class LineKind { Other, Section, Key };

struct Line {
    qsizetype begin = 0;      // first byte of the line
    qsizetype contentEnd = 0; // before the line end
    qsizetype next = 0;       // first byte of the next line
    LineKind kind = LineKind::Other;
    Span name;  // section or key name, trimmed
    Span value; // key value, trimmed, quotes still on
};

Span trimmedSpan(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return {begin, end};
}

void classify(const QByteArray& bytes, Line& line) {
    const Span text = trimmedSpan(bytes, line.begin, line.contentEnd);
    if (text.begin == text.end || bytes[text.begin] == ';')
        return;
    if (bytes[text.begin] == '[') {
        qsizetype close = text.begin + 1;
        while (close < text.end && bytes[close] != ']')
            ++close;
        line.kind = LineKind::Section;
        line.name = trimmedSpan(bytes, text.begin + 1, close);
        return;
    }
    const qsizetype equals = bytes.indexOf('=', text.begin);
    if (equals < 0 || equals >= text.end)
        return;
    line.kind = LineKind::Key;
    line.name = trimmedSpan(bytes, text.begin, equals);
    line.value = trimmedSpan(bytes, equals + 1, text.end);
}

QList<Line> splitLines(const QByteArray& bytes) {
    QList<Line> lines;
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0) {
            line.contentEnd = line.next = bytes.size();
        } else {
            line.contentEnd = lf > pos && bytes[lf - 1] == '\r' ? lf - 1 : lf;
            line.next = lf + 1;
        }
        classify(bytes, line);
        lines.append(line);
        pos = line.next;
    }
    return lines;
}

bool nameIs(const QByteArray& bytes, Span name, const QByteArray& wanted) {
    if (name.end - name.begin != wanted.size())
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (foldAZ(bytes[name.begin + i]) != foldAZ(wanted[i]))
            return false;
    return true;
}

// Where a section's lines are: its header, the last key line in it, and the first key line
// with the wanted name (-1 when there is none).
struct SectionHit {
    qsizetype header = -1;
    qsizetype lastKey = -1;
    qsizetype key = -1;
};

SectionHit find(const QByteArray& bytes, const QList<Line>& lines, QStringView section, QStringView key) {
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    SectionHit hit;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (hit.header >= 0)
                break; // only the first matching section counts
            if (nameIs(bytes, line.name, sectionName))
                hit.header = hit.lastKey = i;
        } else if (line.kind == LineKind::Key && hit.header >= 0) {
            hit.lastKey = i;
            if (hit.key < 0 && nameIs(bytes, line.name, keyName))
                hit.key = i;
        }
    }
    return hit;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

QByteArray lineEndOf(const QByteArray& bytes) {
    const qsizetype lf = bytes.indexOf('\n');
    if (lf > 0 && bytes[lf - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    if (lf >= 0)
        return QByteArrayLiteral("\n");
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray encodedValue(QStringView value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    if (bytes.isEmpty())
        return bytes;
    const bool losesEnds = isBlank(bytes.front()) || isBlank(bytes.back());
    const bool losesQuotes = bytes.size() >= 2 && isQuote(bytes.front()) && bytes.front() == bytes.back();
    if (losesEnds || losesQuotes)
        return '"' + bytes + '"';
    return bytes;
}

} // namespace

std::optional<QString> lookup(const QByteArray& file, QStringView section, QStringView key) {
    const QList<Line> lines = splitLines(file);
    const SectionHit hit = find(file, lines, section, key);
    if (hit.key < 0)
        return std::nullopt;
    Span value = lines[hit.key].value;
    const qsizetype length = value.end - value.begin;
    if (length >= 2 && isQuote(file[value.begin]) && file[value.begin] == file[value.end - 1]) {
        ++value.begin;
        --value.end;
    }
    return QString::fromUtf8(file.constData() + value.begin, value.end - value.begin);
}

QByteArray withValue(const QByteArray& file, QStringView section, QStringView key, QStringView value) {
    const QList<Line> lines = splitLines(file);
    const SectionHit hit = find(file, lines, section, key);
    const QByteArray lineEnd = lineEndOf(file);
    const QByteArray encoded = encodedValue(value);
    QByteArray result = file;

    if (hit.key >= 0) {
        const Line& line = lines[hit.key];
        const QByteArray text = file.mid(line.begin, line.name.end - line.begin) + '=' + encoded;
        return result.replace(line.begin, line.contentEnd - line.begin, text);
    }

    QByteArray added;
    qsizetype at = file.size();
    if (hit.header >= 0) {
        const Line& after = lines[hit.lastKey];
        at = after.next;
        if (after.next == after.contentEnd) // the file's last line, without a line end
            added += lineEnd;
    } else {
        if (!file.isEmpty() && !file.endsWith('\n'))
            added += lineEnd;
        added += '[' + section.toUtf8() + ']' + lineEnd;
    }
    added += key.toUtf8() + '=' + encoded + lineEnd;
    return result.insert(at, added);
}

} // namespace plsr::profile
