// The IMAP framer and reader on any bytes. The framer must cut the same responses however the
// stream is split into reads, lose and reorder nothing, and keep every response within its cap;
// the reader must never crash, never nest past its depth, and read back the values of any datum
// it accepted when they are written out again in another form (every string as a literal).

#include "clean/imap/ImapFramer.h"
#include "clean/imap/ImapResponse.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

using plsr::ImapValue;

// Appends v to out in one fixed form, recursing into lists, so the result can differ in bytes from
// what was parsed while holding the same values.
void write(const ImapValue& v, QByteArray& out) {
    switch (v.kind) {
    case ImapValue::Kind::Atom:
    case ImapValue::Kind::Number:
        // The text goes out as it was kept, because same() compares text as well as number.
        out += v.text;
        return;
    case ImapValue::Kind::Nil:
        out += "NIL";
        return;
    case ImapValue::Kind::String:
        // The count is in bytes and comes before the data, so quotes, line ends or brackets in the
        // text need no escaping: the three bytes a, CR, LF follow "{3}" and its line end.
        out += '{' + QByteArray::number(v.text.size()) + "}\r\n" + v.text;
        return;
    case ImapValue::Kind::List:
        out += '(';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0)
                out += ' ';
            write(v.items[i], out);
        }
        out += ')';
        return;
    }
}

// Compares two values recursively. depth is the number of lists around the value, 0 for a
// top-level one; going too deep aborts the run instead of returning false.
bool same(const ImapValue& a, const ImapValue& b, int depth) {
    check(depth <= plsr::MaxImapListDepth + 1, "no list nests past the reader's depth");
    // Equal item counts are settled here, which keeps the loop's index into b.items in range.
    if (a.kind != b.kind || a.text != b.text || a.number != b.number || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i], depth + 1))
            return false;
    return true;
}

struct Framed {
    QByteArrayList responses;
    bool overlong = false;
    qsizetype pending = 0;
};

// Feeds input to a fresh framer in pieces ending at the offsets in cuts, which must ascend and lie
// within input. Responses are drained after each piece, so the framer also has to carry a
// half-received one over to the next append. With no cuts, everything goes in at once.
Framed frame(const QByteArray& input, const std::vector<qsizetype>& cuts) {
    plsr::ImapFramer framer;
    Framed f;
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        framer.append(input.mid(at, cut - at));
        at = cut;
        while (auto r = framer.next())
            f.responses << *r;
    }
    framer.append(input.mid(at));
    while (auto r = framer.next())
        f.responses << *r;
    // Read only after the last drain, so pending counts just the bytes that no response took.
    f.overlong = framer.overlong();
    f.pending = framer.pendingBytes();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte spaces the cuts of the split reading.
    const qsizetype step = 1 + data[0] % 13;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    // A first byte of 15 gives a step of 3, so 10 bytes of input are cut at 3, 6 and 9, and the
    // last byte goes in with frame()'s final append.
    std::vector<qsizetype> cuts;
    for (qsizetype at = step; at < input.size(); at += step)
        cuts.push_back(at);

    const Framed whole = frame(input, {});
    const Framed split = frame(input, cuts);
    check(whole.overlong == split.overlong, "a stream is overlong however it is split");
    check(whole.responses == split.responses, "the same responses however the stream is split");

    QByteArray joined;
    for (const QByteArray& r : std::as_const(whole.responses)) {
        check(r.size() <= plsr::ImapFramer::MaxResponseBytes, "a response within its cap");
        check(r.endsWith('\n'), "a response ends with its line end");
        joined += r;
    }
    check(input.startsWith(joined), "responses come out in order, nothing lost or added");
    // With 10 bytes in and 7 handed out, 3 must be pending; an overlong stream is not held to this
    // sum.
    if (!whole.overlong)
        check(joined.size() + whole.pending == input.size(), "what is not handed out waits");

    for (const QByteArray& r : std::as_const(whole.responses)) {
        const std::optional<plsr::ImapResponse> parsed = plsr::parseImapResponse(r);
        // Arbitrary bytes may be refused; only accepted responses go through the round trip.
        if (!parsed)
            continue;
        check(parsed->kind != plsr::ImapResponse::Kind::Tagged || !parsed->tag.isEmpty(),
              "a tag is never empty");
        if (parsed->data.empty())
            continue;
        QByteArray again;
        for (std::size_t i = 0; i < parsed->data.size(); ++i) {
            if (i > 0)
                again += ' ';
            write(parsed->data[i], again);
        }
        const std::optional<std::vector<ImapValue>> reread = plsr::parseImapValues(again);
        check(reread.has_value(), "values written out again are read again");
        // Must hold before the loop below, which indexes both vectors by the size of reread.
        check(reread->size() == parsed->data.size(), "as many values read again");
        for (std::size_t i = 0; i < reread->size(); ++i)
            check(same((*reread)[i], parsed->data[i], 0), "the same values read again");
    }
    return 0;
}
