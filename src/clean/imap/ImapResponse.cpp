/*
 * Reads one server response, or a bare text of values, by recursive descent with a pointer that
 * only moves forward. After the leading mark or tag comes a word: a status name leads on to the
 * bracketed code and the text, any other word to an optional number, a name and its values. A
 * helper refuses with an empty optional, an empty atom or false, and its caller gives up at once,
 * so no half-read response gets out. What is kept is copied out of the input.
 */
#include "clean/imap/ImapResponse.h"

#include <algorithm>
#include <utility>

namespace plsr {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What may not appear inside an atom; "[" opens a section that runs to its "]" (BODY[...]).
bool endsAtom(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '(' || c == ')' || c == '{' || c == '"' || c == ']';
}

// Points into the caller's bytes, which must outlive it. p_ never passes end_: the room left is
// tested before each step.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // The line end of the response belongs to no value. It is told apart where reading has got
    // to, never cut off beforehand: the last byte of a literal may be a CR.
    bool atEnd() const { return lineEndAt() == p_; }
    char peek() const { return p_ < end_ ? *p_ : '\0'; }
    bool take(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // What is left, up to the line end.
    QByteArrayView rest() const { return QByteArrayView(p_, lineEndAt() - p_); }
    // Clamped to the end, so a count too large stops there.
    void skip(qsizetype n) { p_ += std::min<qsizetype>(n, end_ - p_); }

    // Returns an empty array both where no atom starts and where a section lacks its "]", and
    // callers refuse on either. "]" is passed only as the close of a section: BODY[HEADER.FIELDS
    // (DATE)] is one atom, spaces and brackets included.
    QByteArray atom() {
        const char* from = p_;
        while (p_ < end_ && !endsAtom(*p_)) {
            if (*p_ == '[') {
                // A section: spaces and lists inside, up to its "]".
                while (p_ < end_ && *p_ != ']' && *p_ != '\r' && *p_ != '\n')
                    ++p_;
                if (p_ == end_ || *p_ != ']')
                    return QByteArray();
            }
            ++p_;
        }
        return QByteArray(from, p_ - from);
    }

    std::optional<ImapValue> value(int depth) {
        ImapValue v;
        if (take('(')) {
            // depth counts the lists already open around this value, so with a limit of 32 the
            // 33rd nested list is refused before the recursion goes on.
            if (depth >= MaxImapListDepth)
                return std::nullopt;
            v.kind = ImapValue::Kind::List;
            // "()" gives an empty list. A space is required between items and refused elsewhere:
            // in "(a )" the space is taken, then value() finds ")" and no atom.
            while (!take(')')) {
                if (!v.items.empty() && !take(' '))
                    return std::nullopt;
                std::optional<ImapValue> item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                v.items.push_back(std::move(*item));
            }
            return v;
        }
        if (take('"'))
            return quoted();
        if (peek() == '{')
            return literal();
        v.text = atom();
        if (v.text.isEmpty())
            return std::nullopt;
        // Strings have returned above, so a quoted "NIL" stays a string.
        if (v.text.compare("NIL", Qt::CaseInsensitive) == 0) {
            v.kind = ImapValue::Kind::Nil;
            v.text.clear();
            return v;
        }
        v.kind = ImapValue::Kind::Atom;
        // Nineteen digits always fit in quint64, twenty may not. A longer row of digits stays an
        // atom, and a number keeps its text as well.
        if (v.text.size() <= 19) {
            bool digits = true;
            quint64 n = 0;
            for (const char c : std::as_const(v.text)) {
                if (!isDigit(c)) {
                    digits = false;
                    break;
                }
                n = n * 10 + quint64(c - '0');
            }
            if (digits) {
                v.kind = ImapValue::Kind::Number;
                v.number = n;
            }
        }
        return v;
    }

    std::optional<std::vector<ImapValue>> values() {
        std::vector<ImapValue> list;
        while (!atEnd()) {
            if (!list.empty()) {
                if (!take(' '))
                    return std::nullopt;
                if (atEnd()) // some servers end a datum with a space ("* SEARCH 1 2 \r\n")
                    break;
            }
            std::optional<ImapValue> v = value(0);
            if (!v)
                return std::nullopt;
            list.push_back(std::move(*v));
        }
        return list;
    }

private:
    // Measures from p_, so the result never lies before the reading position. With "\r\n" left
    // both bytes are the line end; once a literal has consumed that CR, only the "\n" is.
    const char* lineEndAt() const {
        const qsizetype left = end_ - p_;
        if (left >= 1 && end_[-1] == '\n') {
            if (left >= 2 && end_[-2] == '\r')
                return end_ - 2;
            return end_ - 1;
        }
        return end_;
    }

    // The opening quote is already taken. A backslash may stand only before a quote or another
    // backslash, and a bare line end inside the string refuses it.
    std::optional<ImapValue> quoted() {
        ImapValue v;
        v.kind = ImapValue::Kind::String;
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '"')
                return v;
            if (c == '\r' || c == '\n')
                return std::nullopt;
            if (c == '\\') {
                if (p_ == end_ || (*p_ != '"' && *p_ != '\\'))
                    return std::nullopt;
                v.text += *p_++;
                continue;
            }
            v.text += c;
        }
        return std::nullopt;
    }

    std::optional<ImapValue> literal() {
        ++p_; // "{"
        qint64 size = 0;
        const char* digits = p_;
        while (p_ < end_ && isDigit(*p_)) {
            size = size * 10 + (*p_++ - '0');
            // Tested at every digit, so the size stays far from overflowing however many digits
            // are sent.
            if (size > qint64(1) << 40)
                return std::nullopt;
        }
        if (p_ == digits)
            return std::nullopt;
        (void)take('+');
        if (!take('}'))
            return std::nullopt;
        (void)take('\r');
        // The announced size is compared with the bytes present before anything is copied. The
        // content itself is not inspected: quotes, brackets and line ends in it are plain bytes.
        if (!take('\n') || end_ - p_ < size)
            return std::nullopt;
        ImapValue v;
        v.kind = ImapValue::Kind::String;
        v.text = QByteArray(p_, qsizetype(size));
        p_ += size;
        return v;
    }

    const char* p_;
    const char* end_;
};

std::optional<ImapResponse::Status> statusNamed(QByteArrayView word) {
    using S = ImapResponse::Status;
    static constexpr struct {
        const char* name;
        S status;
    } names[] = {{"OK", S::Ok}, {"NO", S::No}, {"BAD", S::Bad}, {"PREAUTH", S::PreAuth}, {"BYE", S::Bye}};
    for (const auto& n : names)
        if (word.compare(QByteArrayView(n.name), Qt::CaseInsensitive) == 0)
            return n.status;
    return std::nullopt;
}

// "[CODE args] text", or the text alone.
bool readStatusText(Reader& r, ImapResponse& out) {
    if (r.take('[')) {
        // The first "]" ends the code. "[PERMANENTFLAGS (\Seen \*)] Ok" gives the code
        // PERMANENTFLAGS and the arguments "(\Seen" and "\*)", as brackets around arguments are
        // not parsed here.
        const QByteArrayView inside = r.rest();
        const qsizetype close = inside.indexOf(']');
        if (close < 0)
            return false;
        const QByteArrayView code = inside.first(close);
        const qsizetype space = code.indexOf(' ');
        out.code = code.first(space < 0 ? code.size() : space).toByteArray().toUpper();
        if (out.code.isEmpty())
            return false;
        if (space >= 0)
            for (const QByteArray& arg : code.sliced(space + 1).toByteArray().split(' '))
                if (!arg.isEmpty())
                    out.codeArguments << arg;
        // close counts from behind the "[", and nothing has been read since, so this lands just
        // past the "]".
        r.skip(close + 1);
        (void)r.take(' ');
    }
    out.text = r.rest().toByteArray();
    return true;
}

} // namespace

// Digits and NIL have kinds of their own from value(), so a name such as "NIL" never matches here.
bool ImapValue::isAtom(QByteArrayView name) const {
    return kind == Kind::Atom && text.compare(name, Qt::CaseInsensitive) == 0;
}

// An empty text gives an empty vector, which is not the same as a refusal.
std::optional<std::vector<ImapValue>> parseImapValues(QByteArrayView bytes) {
    Reader r(bytes);
    return r.values();
}

std::optional<ImapResponse> parseImapResponse(QByteArrayView bytes) {
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    Reader r(bytes);
    ImapResponse out;
    if (r.take('+')) {
        out.kind = ImapResponse::Kind::Continuation;
        (void)r.take(' ');
        out.text = r.rest().toByteArray();
        return out;
    }
    if (r.take('*')) {
        out.kind = ImapResponse::Kind::Untagged;
    } else {
        out.kind = ImapResponse::Kind::Tagged;
        out.tag = r.atom();
        // atom() lets a section through, which a tag must not hold.
        if (out.tag.isEmpty() || out.tag.contains('['))
            return std::nullopt;
    }
    if (!r.take(' '))
        return std::nullopt;
    const QByteArray word = r.atom();
    if (word.isEmpty())
        return std::nullopt;
    if (const std::optional<ImapResponse::Status> status = statusNamed(word)) {
        out.status = *status;
        // A status word may end the line, else a space must follow it.
        if (!r.atEnd() && !r.take(' '))
            return std::nullopt;
        if (!readStatusText(r, out))
            return std::nullopt;
        return out;
    }
    if (out.kind == ImapResponse::Kind::Tagged)
        return std::nullopt; // a tag answers with a status only
    QByteArray name = word;
    bool numbered = !word.isEmpty();
    quint64 n = 0;
    // The limit is tested before each digit is added, so n stays within quint64. "4294967296"
    // leaves the loop one too large and is refused below.
    for (const char c : word) {
        if (!isDigit(c) || n > 0xffffffffULL) {
            numbered = false;
            break;
        }
        n = n * 10 + quint64(c - '0');
    }
    if (numbered) {
        if (n > 0xffffffffULL || !r.take(' '))
            return std::nullopt;
        // "* 12 FETCH (FLAGS (\Seen))" has the number 12, the name FETCH and one value, a list.
        out.number = quint32(n);
        name = r.atom();
        if (name.isEmpty())
            return std::nullopt;
    }
    out.name = name.toUpper();
    // A datum may consist of its name alone, as "* 12 EXISTS" does; data then stays empty.
    if (!r.atEnd()) {
        if (!r.take(' '))
            return std::nullopt;
        std::optional<std::vector<ImapValue>> data = r.values();
        if (!data)
            return std::nullopt;
        out.data = std::move(*data);
    }
    return out;
}

} // namespace plsr
