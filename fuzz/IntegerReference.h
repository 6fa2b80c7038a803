#pragma once
// The integer conversion as the rules state it, written apart from the code under test: leading
// spaces skipped; "$" and 1 to N hexadecimal digits, wrapping to negative above the largest
// value; or an optional sign and decimal digits within the signed range. Nothing else.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace fuzz {

inline int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Int is std::int32_t or std::int64_t; maxText and minText are its limits as decimal text.
template <typename Int>
std::optional<Int> referenceInteger(std::u16string_view t, std::u16string_view maxText,
                                    std::u16string_view minText) {
    using Unsigned = std::make_unsigned_t<Int>;
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    if (t.empty())
        return std::nullopt;
    if (t.front() == u'$') {
        t.remove_prefix(1);
        if (t.empty() || t.size() > sizeof(Int) * 2)
            return std::nullopt;
        Unsigned v = 0;
        for (char16_t c : t) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            v = static_cast<Unsigned>(v * 16 + static_cast<Unsigned>(d));
        }
        return static_cast<Int>(v);
    }
    const bool negative = t.front() == u'-';
    if (t.front() == u'+' || t.front() == u'-')
        t.remove_prefix(1);
    if (t.empty())
        return std::nullopt;
    for (char16_t c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    while (t.size() > 1 && t.front() == u'0')
        t.remove_prefix(1);
    // Compared as text, so that no arithmetic of the reference can overflow.
    const std::u16string_view limit = negative ? minText : maxText;
    if (t.size() > limit.size() || (t.size() == limit.size() && t > limit))
        return std::nullopt;
    Unsigned magnitude = 0;
    for (char16_t c : t)
        magnitude = static_cast<Unsigned>(magnitude * 10 + static_cast<Unsigned>(c - u'0'));
    return static_cast<Int>(negative ? static_cast<Unsigned>(0 - magnitude) : magnitude);
}

inline std::optional<std::int32_t> reference32(std::u16string_view t) {
    return referenceInteger<std::int32_t>(t, u"2147483647", u"2147483648");
}

inline std::optional<std::int64_t> reference64(std::u16string_view t) {
    return referenceInteger<std::int64_t>(t, u"9223372036854775807", u"9223372036854775808");
}

} // namespace fuzz
