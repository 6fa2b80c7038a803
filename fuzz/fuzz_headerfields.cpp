// A message header as a hostile server may send it through TOP, line by line: the fields kept
// stay within their caps however long the header, carry no control or formatting character (the
// status line's rule), and a Date is either a real moment or unknown. The same bytes given in
// one piece to the decoders directly hold to the same rules.

#include "clean/HeaderFields.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Decoding may widen a byte into an escape or a replacement character, never beyond a few times.
constexpr qsizetype MaxShownChars = 8 * plsr::HeaderFields::MaxFieldBytes;

void checkText(const QString& text, const char* what) {
    check(text.size() <= MaxShownChars, what);
    for (const QChar c : text)
        check(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    plsr::HeaderFields fields;
    for (const QByteArray& line : bytes.split('\n'))
        fields.addLine(line.endsWith('\r') ? QByteArrayView(line).chopped(1) : QByteArrayView(line));
    plsr::MessageSummary summary;
    fields.fill(summary);
    checkText(summary.from, "From shown within its cap and without control characters");
    checkText(summary.subject, "Subject shown within its cap and without control characters");
    check(!summary.date || summary.date->isValid(), "a Date is a real moment or unknown");

    checkText(plsr::decodeHeaderText(QByteArrayView(bytes).first(qMin(bytes.size(), plsr::HeaderFields::MaxFieldBytes))),
              "decoded text without control characters");
    const std::optional<QDateTime> date = plsr::parseMessageDate(bytes);
    check(!date || date->isValid(), "a parsed Date is a real moment");
    return 0;
}
