/*
 * Serves single settings as text, integers or booleans from one parsed copy of the file, loaded at
 * first use. The integer and boolean calls go through the string ones, so the length limit, the
 * fallback to the default and the write path are each decided in one place. A write edits a copy,
 * replaces the file on disk and only then adopts the copy for later reads.
 */
#include "platform/core/IniFile.h"

#include "platform/core/IniFileError.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProfileFileStore.h"
#include "platform/core/TextRules.h"

#include <QDir>
#include <QFileInfo>

namespace plsr {

namespace {

// The profile functions read into a buffer of 1024 bytes, the last one for the terminator.
constexpr qsizetype MaxValueLength = 1023;

// The limit counts UTF-16 units. A text of 1030 is cut to 1023, or to 1022 when the last unit kept
// would be the first half of a surrogate pair.
QString limited(QString text) {
    if (text.size() > MaxValueLength) {
        qsizetype keep = MaxValueLength;
        if (text.at(keep - 1).isHighSurrogate())
            --keep; // never keep half of a character
        text.truncate(keep);
    }
    return text;
}

} // namespace

TIniFile::TIniFile(const QString& fileName)
    : fileName_(fileName.isEmpty() ? QString()
                                   : QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath())) {}

const std::optional<profile::Document>& TIniFile::document() const {
    if (!loaded_) {
        // Set before the read, so a failed one is remembered too: later calls get the same empty
        // result without touching the disk again. A missing file is no failure, since readFile
        // gives empty bytes for it, and the first write can then create it.
        loaded_ = true;
        if (!fileName_.isEmpty())
            if (const std::optional<QByteArray> bytes = profile::readFile(fileName_))
                document_.emplace(*bytes);
    }
    return document_;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    const std::optional<profile::Document>& doc = document();
    return limited(doc ? doc->value(section, ident).value_or(def) : def);
}

QStringList TIniFile::SectionNames() const {
    const std::optional<profile::Document>& doc = document();
    return doc ? doc->sectionNames() : QStringList();
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    const std::optional<profile::Document>& doc = document();
    return doc && doc->value(section, ident).has_value();
}

qint32 TIniFile::ReadInteger(const QString& section, const QString& ident, qint32 def) const {
    QString text = ReadString(section, ident, QString());
    // "0x1F" becomes "$1F", while a bare "0x" is passed on unchanged.
    if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.replace(0, 2, QLatin1Char('$'));
    return strToInt(text).value_or(def);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    // A file that exists but cannot be read is left alone: writing would throw its content away.
    if (!document())
        throw EIniFileException(fileName_);
    // Working on a copy keeps document_ equal to what was last read or written if the replacement
    // fails.
    profile::Document changed = *document_;
    changed.setValue(section, ident, value);
    if (!profile::replaceFile(fileName_, changed.bytes()))
        throw EIniFileException(fileName_);
    document_ = std::move(changed);
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, qint32 value) {
    WriteString(section, ident, intToStr(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace plsr
