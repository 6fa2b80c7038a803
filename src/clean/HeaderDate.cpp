// The Date field as RFC 5322 writes it, and as older mailers still do (its section 4.3): the
// weekday left out, years of two or three digits, zone names, comments, seconds left out.

#include "clean/HeaderFields.h"

#include <QByteArrayList>
#include <QTimeZone>
#include <algorithm>

namespace plsr {
namespace {

// Comments "(...)" out, commas as spaces: what is left are the words of the date.
QByteArrayList dateWords(QByteArrayView raw) {
    QByteArray text;
    int depth = 0;
    for (const char c : raw) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0)
            text += c == ',' || c == '\t' ? ' ' : c;
    }
    return text.simplified().split(' ');
}

std::optional<int> number(QByteArrayView word, qsizetype minDigits, qsizetype maxDigits) {
    if (word.size() < minDigits || word.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> monthOf(QByteArrayView word) {
    static constexpr const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m)
        if (word.compare(QByteArrayView(names[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return std::nullopt;
}

bool isWeekday(QByteArrayView word) {
    static constexpr const char* names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    for (const char* name : names)
        if (word.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Seconds east of UTC. A military letter or an unknown name means nothing certain: taken as UTC,
// as "-0000" is.
std::optional<int> zoneOffset(QByteArrayView word) {
    if (word.size() == 5 && (word[0] == '+' || word[0] == '-')) {
        const std::optional<int> hhmm = number(word.sliced(1), 4, 4);
        if (!hhmm || *hhmm % 100 > 59)
            return std::nullopt;
        const int seconds = (*hhmm / 100) * 3600 + (*hhmm % 100) * 60;
        return word[0] == '-' ? -seconds : seconds;
    }
    struct Named {
        const char* name;
        int hours;
    };
    static constexpr Named names[] = {{"ut", 0},   {"utc", 0},  {"gmt", 0},  {"z", 0},   {"est", -5},
                                      {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6},
                                      {"pst", -8}, {"pdt", -7}};
    for (const Named& n : names)
        if (word.compare(QByteArrayView(n.name), Qt::CaseInsensitive) == 0)
            return n.hours * 3600;
    const bool letters = std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (letters && !word.isEmpty())
        return 0;
    return std::nullopt;
}

std::optional<QTime> timeOf(QByteArrayView word) {
    const QByteArrayList parts = word.toByteArray().split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const std::optional<int> h = number(parts[0], 1, 2);
    const std::optional<int> m = number(parts[1], 2, 2);
    const std::optional<int> s = parts.size() == 3 ? number(parts[2], 2, 2) : std::optional(0);
    if (!h || !m || !s)
        return std::nullopt;
    // A leap second is a real moment: it reads as the last second of its minute.
    const QTime time(*h, *m, std::min(*s, 59));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

std::optional<QDateTime> parseMessageDate(QByteArrayView raw) {
    QByteArrayList words = dateWords(raw);
    if (!words.isEmpty() && isWeekday(words.first()))
        words.removeFirst();
    // day month year time [zone]
    if (words.size() < 4 || words.size() > 5)
        return std::nullopt;
    const std::optional<int> day = number(words[0], 1, 2);
    const std::optional<int> month = monthOf(words[1]);
    std::optional<int> year = number(words[2], 2, 4);
    const std::optional<QTime> time = timeOf(words[3]);
    const std::optional<int> offset = words.size() == 5 ? zoneOffset(words[4]) : std::optional(0);
    if (!day || !month || !year || !time || !offset)
        return std::nullopt;
    if (words[2].size() == 2)
        *year += *year < 50 ? 2000 : 1900;
    else if (words[2].size() == 3)
        *year += 1900;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    // Qt's offsets end at 14 hours, as the world's zones do: "+2200" is no moment.
    QDateTime moment(date, *time, QTimeZone(*offset));
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace plsr
