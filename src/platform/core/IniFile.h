#pragma once
// TIniFile: one settings file, read and written a value at a time. The file is read and parsed
// once, at the first read or write, and nothing stays open; each write then replaces the whole
// file in one rename (see ProfileFileStore.h, which also says what is never read or written).
// One object serves one operation: a change made by someone else after the first read is not
// seen. The text is UTF-8.

#include "platform/core/ProfileFile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace plsr {

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    // The full path, as failures name it.
    const QString& FileName() const { return fileName_; }

    // The value, or def when the key or its section is missing or the file cannot be read (see
    // readFile in ProfileFileStore.h);
    // at most 1023 characters either way.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value as an integer: "0x" or "0X" before at least one more character means "$" (hex),
    // then the strict integer conversion of strToInt; def when that fails.
    qint32 ReadInteger(const QString& section, const QString& ident, qint32 def) const;
    // ReadInteger with def as 1 or 0; true when the integer is not 0.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // The names of the sections, in the file's order; none when it cannot be read.
    QStringList SectionNames() const;
    // Whether the key is in the section, whatever its value.
    bool ValueExists(const QString& section, const QString& ident) const;

    // Each throws EIniFileException when the file cannot be read or replaced, leaving it as it
    // was.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, qint32 value); // decimal
    void WriteBool(const QString& section, const QString& ident, bool value);      // "1" or "0"

private:
    // Nothing when the file cannot be read.
    const std::optional<profile::Document>& document() const;

    QString fileName_;
    mutable bool loaded_ = false;
    mutable std::optional<profile::Document> document_;
};

} // namespace plsr
