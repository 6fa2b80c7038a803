/*
 * Turns folder names into modified UTF-7 and back, and makes a showable text of bytes that do not
 * decode. The encoder copies printable stretches and hands each longest unprintable run to
 * appendShifted, which packs its UTF-16 units six bits at a time. The decoder accepts only
 * spellings this encoder would write, so a name that decodes encodes back to the same bytes.
 */
#include "clean/imap/ImapMailboxName.h"

namespace plsr {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool printable(char16_t c) {
    return c >= 0x20 && c <= 0x7e;
}

int sextetOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

void appendShifted(QByteArray& out, const char16_t* units, qsizetype count) {
    out += '&';
    quint32 bits = 0;
    int held = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // At most four bits are left over from the unit before, so no more than 20 are in use
        // here.
        bits = (bits << 16) | units[i];
        held += 16;
        while (held >= 6) {
            held -= 6;
            out += Alphabet[(bits >> held) & 0x3f];
        }
        bits &= (1u << held) - 1;
    }
    // The last bits move to the top of a sextet. U+00FC gives 000000 001111 and leaves 1100, which
    // becomes 110000, so the run is "APw".
    if (held > 0)
        out += Alphabet[(bits << (6 - held)) & 0x3f];
    out += '-';
}

} // namespace

QByteArray imapMailboxEncoded(const QString& name) {
    QByteArray out;
    const char16_t* units = reinterpret_cast<const char16_t*>(name.utf16());
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = units[i];
        if (c == u'&') {
            out += "&-";
            ++i;
        } else if (printable(c)) {
            out += char(c);
            ++i;
        } else {
            // The unit at i is unprintable, so the run is never empty. "&" counts as printable and
            // ends it, to be written as its own "&-".
            qsizetype end = i;
            while (end < name.size() && !printable(units[end]))
                ++end;
            appendShifted(out, units + i, end - i);
            i = end;
        }
    }
    return out;
}

std::optional<QString> imapMailboxDecoded(const QByteArray& encoded) {
    QString out;
    bool lastWasShift = false;
    qsizetype i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        if (!printable(char16_t(static_cast<unsigned char>(c))))
            return std::nullopt;
        if (c != '&') {
            out += QChar(char16_t(c));
            lastWasShift = false;
            ++i;
            continue;
        }
        // "-" is not in the base64 alphabet, so the first one found ends the shift.
        const qsizetype end = encoded.indexOf('-', i + 1);
        if (end < 0)
            return std::nullopt; // a shift never ended
        if (end == i + 1) {
            out += u'&';
            lastWasShift = false;
            i = end + 1;
            continue;
        }
        if (lastWasShift)
            return std::nullopt; // an encoder joins adjacent runs into one
        quint32 bits = 0;
        int held = 0;
        QString run;
        for (qsizetype j = i + 1; j < end; ++j) {
            const int sextet = sextetOf(encoded[j]);
            if (sextet < 0)
                return std::nullopt;
            bits = (bits << 6) | quint32(sextet);
            held += 6;
            // "APw" brings 18 bits: the upper 16 are U+00FC, the two left are zero padding.
            if (held >= 16) {
                held -= 16;
                run += QChar(char16_t((bits >> held) & 0xffff));
                bits &= (1u << held) - 1;
            }
        }
        // Fewer than six bits may be left, and only as zeros padding the last character.
        if (held >= 6 || bits != 0)
            return std::nullopt;
        // The run is checked whole before any of it joins the name. A high surrogate passes only
        // with its low half right behind it.
        for (qsizetype k = 0; k < run.size(); ++k) {
            const QChar u = run[k];
            if (printable(u.unicode()))
                return std::nullopt; // printable ASCII stands for itself
            if (u.isHighSurrogate() && k + 1 < run.size() && run[k + 1].isLowSurrogate()) {
                ++k;
                continue;
            }
            if (u.isSurrogate())
                return std::nullopt;
        }
        out += run;
        lastWasShift = true;
        i = end + 1;
    }
    return out;
}

QString imapMailboxShown(const QByteArray& encoded) {
    if (const std::optional<QString> name = imapMailboxDecoded(encoded))
        return *name;
    // One bad spot makes the whole name fall back: valid shifts in it are then shown undecoded,
    // one character for each byte.
    QString shown;
    shown.reserve(encoded.size());
    for (const char c : encoded) {
        const char16_t u = char16_t(static_cast<unsigned char>(c));
        shown += printable(u) ? QChar(u) : QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace plsr
