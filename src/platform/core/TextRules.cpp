#include "platform/core/TextRules.h"

#include <limits>
#include <type_traits>

namespace plsr {

QString trimmed(QStringView text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first).toString();
}

QString lowerAZ(QStringView text) {
    QString out = text.toString();
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            ch = QChar(char16_t(c + (u'a' - u'A')));
    }
    return out;
}

namespace {

template <typename Int> std::optional<Int> convert(QStringView text) {
    using Unsigned = std::make_unsigned_t<Int>;
    constexpr qsizetype MaxHexDigits = qsizetype(sizeof(Int) * 2);

    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i == text.size())
        return std::nullopt;

    if (text[i] == u'$') {
        ++i;
        const qsizetype digits = text.size() - i;
        if (digits < 1 || digits > MaxHexDigits)
            return std::nullopt;
        Unsigned value = 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            Unsigned d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return std::nullopt;
            value = Unsigned(value << 4) | d;
        }
        return static_cast<Int>(value); // modular: the top bit makes it negative
    }

    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // The magnitude is gathered unsigned, so that the most negative value fits too.
    const Unsigned limit = Unsigned(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
    Unsigned value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const Unsigned d = c - u'0';
        if (value > (limit - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return static_cast<Int>(negative ? Unsigned(Unsigned(0) - value) : value);
}

} // namespace

std::optional<qint32> strToInt(QStringView text) {
    return convert<qint32>(text);
}

std::optional<qint64> strToInt64(QStringView text) {
    return convert<qint64>(text);
}

QString intToStr(qint64 value) {
    // By hand: QString::number goes through the locale machinery, and a clean of a big mailbox
    // writes three numbers per message. 19 digits and a sign hold every qint64.
    char16_t text[20];
    qsizetype at = 20;
    // The magnitude in unsigned arithmetic, where negating the smallest value is defined.
    quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        text[--at] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        text[--at] = u'-';
    return QString(reinterpret_cast<const QChar*>(text + at), 20 - at);
}

QString sizeForPeople(qint64 bytes) {
    if (bytes < 0)
        return QString();
    if (bytes < 1024)
        return intToStr(bytes) + QStringLiteral(" B");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Judged on the figure as shown: 1048575 bytes is "1.0 MB", not "1024.0 KB".
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + u' ' + QLatin1String(units[unit]);
}

} // namespace plsr
