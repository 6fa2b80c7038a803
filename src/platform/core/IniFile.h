#pragma once
// TIniFile: one settings file, read and written a value at a time. Nothing stays open: each
// read looks at the file as it is now, and each write replaces the whole file in one rename
// (see ProfileFileStore.h). The text is UTF-8.

#include <QString>

namespace plsr {

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    // The full path, as failures name it.
    const QString& FileName() const { return fileName_; }

    // The value, or def when the key or its section is missing or the file cannot be read;
    // at most 1023 characters either way.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value as an integer: "0x" or "0X" before at least one more character means "$" (hex),
    // then the strict integer conversion of strToInt; def when that fails.
    qint32 ReadInteger(const QString& section, const QString& ident, qint32 def) const;
    // ReadInteger with def as 1 or 0; true when the integer is not 0.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // Each throws EIniFileException when the file cannot be replaced, leaving it as it was.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, qint32 value); // decimal
    void WriteBool(const QString& section, const QString& ident, bool value);      // "1" or "0"

private:
    QString fileName_;
};

} // namespace plsr
