#include "platform/core/TextRules.h"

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

std::optional<qint32> strToInt(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i == text.size())
        return std::nullopt;

    if (text[i] == u'$') {
        ++i;
        const qsizetype digits = text.size() - i;
        if (digits < 1 || digits > 8)
            return std::nullopt;
        quint32 value = 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            quint32 d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return std::nullopt;
            value = (value << 4) | d;
        }
        return static_cast<qint32>(value);
    }

    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(2147483648))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2147483647 || value < -qint64(2147483648))
        return std::nullopt;
    return static_cast<qint32>(value);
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

} // namespace plsr
