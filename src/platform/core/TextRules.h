#pragma once
// The program's rules for text: trimming, lower-casing and integer conversion.
// They are deliberately narrower than Qt's own (which know Unicode and locales), because
// server replies and the settings file must be read the same way on every machine.

#include <QString>
#include <QStringView>
#include <optional>

namespace plsr {

// Removes every leading and trailing character whose code is 32 or below.
QString trimmed(QStringView text);

// Maps only the letters A to Z to a to z; everything else stays as it is.
QString lowerAZ(QStringView text);

// Strict integer conversion. Leading spaces are skipped. "$" then starts a hexadecimal number
// of at most 8 digits (values above 0x7FFFFFFF wrap to negative); otherwise an optional sign and
// decimal digits that must fit a signed 32-bit integer. Anything else, a trailing space or CR
// included, and empty text give no value.
std::optional<qint32> strToInt(QStringView text);
// The same rule widened to 64 bits: at most 16 hexadecimal digits (above 0x7FFFFFFFFFFFFFFF they
// wrap to negative), decimal values that fit a signed 64-bit integer.
std::optional<qint64> strToInt64(QStringView text);

// Decimal text with a "-" for negative values and no leading zeros.
QString intToStr(qint64 value);

// A size as people read it, 1024-based: "512 B", "1.5 KB", "11.6 MB", "2.0 GB", one decimal, in
// the largest unit that leaves at least 1.0 once rounded; empty for a negative (unknown) size.
// Where the exact count of bytes is quoted, it stays intToStr's.
QString sizeForPeople(qint64 bytes);

} // namespace plsr
