// The profile-file reader and writer on arbitrary files: a file reads back as it was written,
// a change touches one line and no other key's value, setting a value twice changes nothing, and
// what a change leaves in memory is what reading its bytes gives.

#include "platform/core/ProfileFile.h"

#include <QList>
#include <QPair>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using plsr::profile::Document;

namespace {

// Aborting is what makes the fuzzer keep the input as a crash; a plain return would let a broken
// rule pass unseen.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Names the program would use: the real ones in any letter case, or plain words.
QString pickName(FuzzedDataProvider& in, const char* const (&known)[4]) {
    // Choices 0 to 3 take a known name, 4 and 5 build one below. Once the input is used up the
    // provider gives the lowest value, so the first known name is taken.
    const auto choice = in.ConsumeIntegralInRange<unsigned>(0, 5);
    if (choice < 4)
        return QString::fromLatin1(known[choice]);
    static const char letters[] = "abcXYZ019_.-\xC3\x9F"; // a UTF-8 letter too
    QByteArray name;
    const auto length = in.ConsumeIntegralInRange<int>(1, 8);
    // The array is 15 bytes with its closing NUL, so the highest index drawn is 13 and the NUL
    // stays out. The last two bytes make one letter but are drawn singly; a lone half becomes a
    // replacement character in fromUtf8.
    for (int i = 0; i < length; ++i)
        name += letters[in.ConsumeIntegralInRange<std::size_t>(0, sizeof letters - 2)];
    const QString text = QString::fromUtf8(name);
    return text.isEmpty() || text.front() == u'.' ? QStringLiteral("k") + text : text;
}

// Cuts bytes of code 32 or below from both ends: " a b\r" gives "a b", and a blank text gives an
// empty one. The casts matter where char is signed: without them the bytes of a UTF-8 letter would
// be negative and be cut too.
QByteArray trimmedBytes(QByteArray text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.mid(b, e - b);
}

// Every section and key name in the file, found by a scan of its own.
QList<QPair<QString, QString>> namesIn(const QByteArray& file) {
    QList<QString> sections;
    QList<QString> keys;
    for (const QByteArray& raw : file.split('\n')) {
        const QByteArray line = trimmedBytes(raw);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // The length leaves out both brackets: in "[ab]" the close is at 3, so two bytes are
            // taken. Without a closing bracket, -1 takes the rest of the line.
            sections << QString::fromUtf8(trimmedBytes(line.mid(1, close < 0 ? -1 : close - 1)));
        } else if (!line.startsWith(';') && line.contains('=')) {
            keys << QString::fromUtf8(trimmedBytes(line.left(line.indexOf('='))));
        }
        // Stops when either list reaches 17 names, which bounds the pairs at 17 times 16, or 272,
        // however long the file.
        if (sections.size() > 16 || keys.size() > 16)
            break;
    }
    QList<QPair<QString, QString>> pairs;
    // Keys are not tied to the section they stood in, so some pairs may not exist in the file;
    // those must read the same before and after as well.
    for (const QString& s : sections)
        for (const QString& k : keys)
            pairs.append({s, k});
    return pairs;
}

// Folds only A to Z, byte by byte in UTF-8: "Port" equals "pORT", while a letter outside ASCII
// matches only its own bytes.
bool sameName(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (fold(x[i]) != fold(y[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* const sections[4] = {"settings", "Settings", "SETTINGS", "other"};
    static const char* const keys[4] = {"Port", "LastPOP", "needconfirm", "x"};
    const QString section = pickName(in, sections);
    const QString key = pickName(in, keys);
    const std::string valueBytes = in.ConsumeRandomLengthString(300);
    const QString value = QString::fromUtf8(valueBytes.data(), static_cast<qsizetype>(valueBytes.size()));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // The explicit length keeps NUL bytes inside the file, where a plain C string would end at the
    // first.
    const QByteArray original(rest.data(), static_cast<qsizetype>(rest.size()));

    if (std::getenv("PLSR_FUZZ_TRACE"))
        std::fprintf(
            stderr, "section %s key %s value %s file %s\n", section.toUtf8().toPercentEncoding().constData(),
            key.toUtf8().toPercentEncoding().constData(), value.toUtf8().toPercentEncoding().constData(),
            original.toPercentEncoding().constData());
    const Document before(original);
    check(before.bytes() == original, "an unchanged file comes out byte for byte");

    Document changed(original);
    changed.setValue(section, key, value);
    const QByteArray written = changed.bytes();
    const Document reread(written);

    // Each CR and each LF becomes a space of its own, so "a\r\nb" is expected back with two
    // spaces.
    QString expected = value;
    expected.replace(u'\r', u' ').replace(u'\n', u' ');
    check(changed.value(section, key) == expected, "a value set reads back");
    check(reread.value(section, key) == expected, "a value written reads back from the bytes");

    // The names come from the original, so a key that the change adds is not among them. The pair
    // just set is skipped in whatever letter case the file spells it.
    for (const auto& [s, k] : namesIn(original)) {
        if (sameName(s, section) && sameName(k, key))
            continue;
        check(reread.value(s, k) == before.value(s, k), "other keys keep their values");
        check(changed.value(s, k) == reread.value(s, k), "memory and bytes agree on other keys");
    }

    Document again(written);
    again.setValue(section, key, value);
    check(again.bytes() == written, "writing the same value twice changes nothing");

    // Only one line may change: what differs between the two files holds no line end of the old.
    qsizetype prefix = 0;
    // From "a=1\nb=2\n" to "a=1\nb=3\n" the prefix is 6 and the suffix 1, which leaves only "2" of
    // the old file as changed.
    while (prefix < original.size() && prefix < written.size() && original[prefix] == written[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Stopping short of the prefix keeps a byte from being counted twice: from "aa" to "aaa" the
    // prefix is 2 and the suffix 0.
    while (suffix < original.size() - prefix && suffix < written.size() - prefix &&
           original[original.size() - 1 - suffix] == written[written.size() - 1 - suffix])
        ++suffix;
    // A line that is purely added leaves this middle part of the old file empty, so it passes.
    check(!original.mid(prefix, original.size() - prefix - suffix).contains('\n'),
          "a change keeps every other line");
    return 0;
}
