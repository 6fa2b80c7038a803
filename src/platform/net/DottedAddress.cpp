/*
 * Turns numeric IPv4 text of one to four dotted parts into a host-order address.
 * parseDottedAddress() walks the text with one position, which parsePart() moves past each number,
 * and packs the parts once the text is used up. A malformed part, a stray character or a value too
 * large gives nullopt.
 */
#include "platform/net/DottedAddress.h"

#include <array>

namespace plsr::net {

namespace {

constexpr quint32 kNoAddress = 0xFFFFFFFFu; // INADDR_NONE

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// One part of the address, starting at pos; pos ends just after it.
std::optional<quint32> parsePart(const QString& text, qsizetype& pos) {
    int base = 10;
    if (pos < text.size() && text[pos] == u'0') {
        // The 0 itself is left unread here and counts as an octal digit, so "0" is a valid part.
        // "08" stops at the 8, which the caller then rejects because it is not a dot.
        base = 8;
        if (pos + 1 < text.size() && (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
            base = 16;
            pos += 2;
        }
    }
    const qsizetype start = pos;
    quint64 value = 0;
    while (pos < text.size()) {
        const int digit = digitValue(text[pos]);
        if (digit < 0 || digit >= base)
            break;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
        // Checked after each digit, so value stays below 2^32 before the next multiplication and
        // cannot overflow 64 bits.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        ++pos;
    }
    if (pos == start) // an empty part, or "0x" without a digit
        return std::nullopt;
    return static_cast<quint32>(value);
}

} // namespace

std::optional<quint32> parseDottedAddress(const QString& text) {
    std::array<quint32, 4> parts{};
    std::size_t count = 0;
    qsizetype pos = 0;
    for (;;) {
        if (count == parts.size())
            return std::nullopt;
        const std::optional<quint32> part = parsePart(text, pos);
        if (!part)
            return std::nullopt;
        parts[count++] = *part;
        if (pos == text.size())
            break;
        if (text[pos] != u'.')
            return std::nullopt;
        ++pos;
    }
    // Every part but the last is one byte; the last fills the bytes that are left.
    quint32 address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        address |= parts[i] << (8 * (3 - i));
    }
    const quint32 last = parts[count - 1];
    // "127.1" has count 2, so the last part gets 24 bits and the result is 127.0.0.1. A single
    // part gets all 32, and the test below skips the shift then, since shifting a 32-bit value by
    // 32 is undefined.
    const int lastBits = 8 * static_cast<int>(5 - count);
    if (lastBits < 32 && last >> lastBits != 0)
        return std::nullopt;
    address |= last;
    if (address == kNoAddress)
        return std::nullopt;
    return address;
}

} // namespace plsr::net
