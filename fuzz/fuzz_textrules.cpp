// The text rules that read server replies and the settings file, against references written
// from the rules themselves: the integer conversion (32 and 64 bits), integer to text, trimming
// and lower-casing.
// Each input is looked at twice: byte by byte as Latin-1, and in pairs as UTF-16 (where a
// character outside ASCII may still end in a digit's low byte).

#include "IntegerReference.h"
#include "platform/core/TextRules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The expected text comes from the standard library, so that intToStr is not measured against
// itself.
QString decimal(std::int64_t v) {
    return QString::fromStdString(std::to_string(v));
}

void checkText(const std::u16string& text) {
    const QStringView view(text.data(), static_cast<qsizetype>(text.size()));

    const std::optional<qint32> got = plsr::strToInt(view);
    const std::optional<std::int32_t> want = fuzz::reference32(text);
    // Comparing presence first means that got holds a value wherever want does, which the
    // dereferences below rely on.
    check(got.has_value() == want.has_value(), "strToInt accepts what the rules accept");
    if (want) {
        check(*got == *want, "strToInt gives the value of the rules");
        check(plsr::intToStr(*got) == decimal(*got), "intToStr is plain decimal");
        check(plsr::strToInt(plsr::intToStr(*got)) == got, "intToStr reads back");
    }
    const std::optional<qint64> got64 = plsr::strToInt64(view);
    const std::optional<std::int64_t> want64 = fuzz::reference64(text);
    check(got64.has_value() == want64.has_value(), "strToInt64 accepts what the wider rule accepts");
    if (want64) {
        check(*got64 == *want64, "strToInt64 gives the value of the wider rule");
        check(plsr::strToInt64(plsr::intToStr(*got64)) == got64, "a 64-bit value reads back");
    }

    const QString trimmed = plsr::trimmed(view);
    check(trimmed.isEmpty() || (trimmed.front().unicode() > 32 && trimmed.back().unicode() > 32),
          "trimmed leaves nothing of code 32 or below at its ends");
    // A result that is not empty starts with a code above 32, so its first occurrence is where the
    // low codes in front end. For "  ab \n" that is 2, and the second loop looks at positions 4
    // and 5.
    const qsizetype at = view.indexOf(trimmed);
    check(trimmed.isEmpty() || at >= 0, "trimmed is a part of the text");
    if (!trimmed.isEmpty()) {
        for (qsizetype i = 0; i < at; ++i)
            check(view[i].unicode() <= 32, "trimmed removes only low codes in front");
        for (qsizetype i = at + trimmed.size(); i < view.size(); ++i)
            check(view[i].unicode() <= 32, "trimmed removes only low codes behind");
    } else {
        for (QChar c : view)
            check(c.unicode() <= 32, "trimmed is empty only for text of low codes");
    }

    const QString lowered = plsr::lowerAZ(view);
    check(lowered.size() == view.size(), "lowerAZ keeps the length");
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t c = view[i].unicode();
        // Compares the whole 16-bit unit: U+0141 has the low byte of "A" but must come out
        // unchanged.
        const char16_t want16 = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        check(lowered[i].unicode() == want16, "lowerAZ maps only A to Z");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Widens each byte to one unit of 0 to 255, which is Latin-1.
    std::u16string latin1(data, data + size);
    checkText(latin1);
    // An odd last byte is left out: 5 bytes give 2 units. Copying avoids reading the input through
    // a pointer that may not be aligned for 16-bit units.
    std::u16string utf16(size / 2, u'\0');
    std::memcpy(utf16.data(), data, utf16.size() * 2);
    checkText(utf16);

    // An input shorter than 8 bytes fills only part of the number; the rest stays zero from the
    // initialiser.
    std::int64_t any = 0;
    std::memcpy(&any, data, std::min(size, sizeof any));
    check(plsr::intToStr(any) == decimal(any), "intToStr is plain decimal for any 64-bit value");
    return 0;
}
