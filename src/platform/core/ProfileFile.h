#pragma once
// Profile files ("[section]" lines, then "key=value" lines) read and changed as bytes, the way
// the Windows profile functions treat them:
// - section and key names match without regard to the case of A to Z; the first matching
//   section, and in it the first matching key, win; a key before any section belongs to none;
// - characters of code 32 or below around names and values are ignored, and a value in matching
//   double or single quotes loses them;
// - lines that start with ";" are comments, lines with neither "[" nor "=" are ignored;
// - LF and CR LF both end a line; a UTF-8 byte order mark at the start is skipped.
// A change keeps every other byte of the file where it was. Values are UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace plsr::profile {

// The value of key in section, or nothing when the section or the key is missing.
std::optional<QString> lookup(const QByteArray& file, QStringView section, QStringView key);

// The file with key in section set to value. An existing key keeps its line, its indentation
// and its spelling; a missing key goes after the last key of its section; a missing section goes
// at the end of the file. New lines end as the file's first line does (LF for a file without
// any). A value that reading would change (spaces at its ends, or quotes around it) is written
// in double quotes, and CR or LF inside it become spaces, so that what is written reads back
// the same.
QByteArray withValue(const QByteArray& file, QStringView section, QStringView key, QStringView value);

} // namespace plsr::profile
