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
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace plsr::profile {

// One file, split into lines once; any number of lookups and changes then work on the lines.
class Document {
public:
    explicit Document(const QByteArray& file);

    // The value of key in section, or nothing when the section or the key is missing.
    std::optional<QString> value(QStringView section, QStringView key) const;

    // Sets key in section to value. An existing key keeps its line, its indentation and its
    // spelling; a missing key goes after the last key of its section; a missing section goes at
    // the end of the file. New lines end as the file's first line does (LF for a file without
    // any). A value that reading would change (spaces at its ends, or quotes around it) is
    // written in double quotes, and CR or LF inside it become spaces, so that what is written
    // reads back the same.
    void setValue(QStringView section, QStringView key, QStringView value);

    // The names of the sections, in the order of the file, as written (each once: a later
    // section of a name already seen is never read).
    QStringList sectionNames() const;
    // Removes the section that reading finds, from its header to the next section; nothing when
    // there is none.
    void removeSection(QStringView section);

    QByteArray bytes() const;

    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray text; // without its line end
        QByteArray end;  // "\n", "\r\n", or empty for a last line without one
        Kind kind = Kind::Other;
        qsizetype nameBegin = 0; // the trimmed section or key name in text
        qsizetype nameEnd = 0;
        qsizetype valueBegin = 0; // the trimmed value in text, quotes still on
        qsizetype valueEnd = 0;
    };

private:
    struct Hit {
        qsizetype header = -1;  // the section's line
        qsizetype lastKey = -1; // its last key line, or the header
        qsizetype key = -1;     // the first line of the key
    };
    Hit find(QStringView section, QStringView key) const;

    QByteArray byteOrderMark_;
    QByteArray lineEnd_; // for new lines
    QList<Line> lines_;
};

// One-off forms of the above.
std::optional<QString> lookup(const QByteArray& file, QStringView section, QStringView key);
QByteArray withValue(const QByteArray& file, QStringView section, QStringView key, QStringView value);

} // namespace plsr::profile
