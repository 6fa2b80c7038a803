// The profile-file rules as tables over bytes: what a lookup finds, and exactly which bytes a
// change produces. A hand-edited settings file must survive every change byte for byte.

#include "platform/core/ProfileFile.h"

#include <QTest>

using namespace plsr;

namespace {
// Byte literals with NULs in them.
template <std::size_t N> QByteArray bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 is the number of bytes written. Passing the
    // length keeps NULs inside the text, where QByteArray's constructor from a bare const char*
    // would stop at the first: bytes("\x00\xFF\n\x01") gives four bytes.
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}
} // namespace

// Qt Test runs a _data slot first and then its partner once per row. lookup and withValue are each
// held against fixed files; writtenValuesReadBack feeds the output of the second into the first,
// so that quoting on writing and unquoting on reading cannot drift apart.
class TestProfileFile : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void withValue_data();
    void withValue();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
};

// The section is not a column, because lookup() asks for "settings" in every row. Where found is
// false the value column is not looked at.
void TestProfileFile::lookup_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    const QString port = QStringLiteral("Port");
    QTest::newRow("plain") << QByteArray("[settings]\nPort=995\n") << port << true << "995";
    QTest::newRow("CR LF") << QByteArray("[settings]\r\nPort=995\r\nLastPOP=a\r\n") << port << true << "995";
    QTest::newRow("no final line end") << QByteArray("[settings]\nPort=995") << port << true << "995";
    QTest::newRow("names in other case") << QByteArray("[SETTINGS]\nport=995\n") << port << true << "995";
    QTest::newRow("spaces around = and names")
        << QByteArray("  [ settings ]  \n\t Port \t=\t 995 \t\n") << port << true << "995";
    // A matched pair of quotes goes, but the spaces inside it stay. This is the one way for a
    // value to keep spaces at its ends.
    QTest::newRow("double quotes") << QByteArray("[settings]\nPort=\" 995 \"\n") << port << true << " 995 ";
    QTest::newRow("single quotes") << QByteArray("[settings]\nPort='995'\n") << port << true << "995";
    QTest::newRow("unmatched quotes stay")
        << QByteArray("[settings]\nPort=\"995'\n") << port << true << "\"995'";
    // This one character is both the first and the last of the value, so a test of the two ends
    // alone would take it for a pair. Unquoting needs at least two characters.
    QTest::newRow("lone quote stays") << QByteArray("[settings]\nPort=\"\n") << port << true << "\"";
    // An empty value still counts as found, which keeps it apart from a missing key.
    QTest::newRow("empty value") << QByteArray("[settings]\nPort=\n") << port << true << "";
    QTest::newRow("= inside the value") << QByteArray("[settings]\nPort=a=b\n") << port << true << "a=b";
    QTest::newRow("first duplicate key wins")
        << QByteArray("[settings]\nPort=1\nPort=2\n") << port << true << "1";
    // [Settings] matches by name, but the search has ended with the first [settings]. So neither
    // the 7 of another section nor the 2 of the repeated one is returned.
    QTest::newRow("only the first matching section counts")
        << QByteArray("[settings]\nLastPOP=x\n[other]\nPort=7\n[Settings]\nPort=2\n") << port << false << "";
    QTest::newRow("missing section") << QByteArray("[other]\nPort=995\n") << port << false << "";
    QTest::newRow("missing key") << QByteArray("[settings]\nLastPOP=x\n") << port << false << "";
    QTest::newRow("key before any section") << QByteArray("Port=1\n[settings]\n") << port << false << "";
    QTest::newRow("key of the next section")
        << QByteArray("[settings]\n[next]\nPort=1\n") << port << false << "";
    QTest::newRow("comment") << QByteArray("[settings]\n;Port=1\n  ; Port=2\n") << port << false << "";
    QTest::newRow("line without =") << QByteArray("[settings]\nPort\n") << port << false << "";
    QTest::newRow("header without ]") << QByteArray("[settings\nPort=3\n") << port << true << "3";
    // The three bytes before the bracket have to be skipped, or the first line would not be seen
    // as a header and its keys would belong to no section.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[settings]\nPort=4\n") << port << true << "4";
    QTest::newRow("UTF-8 value") << QByteArray("[settings]\nLastPOP=j\xC3\xBCrgen@host\n")
                                 << QStringLiteral("LastPOP") << true << QStringLiteral("j\u00FCrgen@host");
    QTest::newRow("binary") << bytes("\x00\xFF\x01[\x00settings\x7F=\x80\n\xFE\xFF") << port << false << "";
    QTest::newRow("empty file") << QByteArray() << port << false << "";
}

void TestProfileFile::lookup() {
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);
    const std::optional<QString> got = profile::lookup(file, u"settings", key);
    QCOMPARE(got.has_value(), found);
    // Reading through an empty optional is undefined. A failed QCOMPARE above leaves the slot, so
    // this line is reached with a value whenever found is true.
    if (found)
        QCOMPARE(*got, value);
}

// The after column holds the whole file, so a single byte changed outside the intended line fails
// the row.
void TestProfileFile::withValue_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    const QString port = QStringLiteral("Port");
    QTest::newRow("new file") << QByteArray() << port << "110" << QByteArray("[settings]\nPort=110\n");
    QTest::newRow("replaced in place, all else kept")
        << QByteArray("; mine\n[a]\nx=1\n\n[settings]\n; the port\nPort=110\nLastPOP=bob\n\n[b]\ny=2\n")
        << port << "995"
        << QByteArray("; mine\n[a]\nx=1\n\n[settings]\n; the port\nPort=995\nLastPOP=bob\n\n[b]\ny=2\n");
    // Everything behind the = is the old value, "; old" included, and is replaced. The spaces
    // around the = go as well, while the indentation and the spelling of the key stay.
    QTest::newRow("key keeps its spelling and indentation")
        << QByteArray("[Settings]\n  PORT = 110 ; old\n") << port << "995"
        << QByteArray("[Settings]\n  PORT=995\n");
    QTest::newRow("CR LF kept on the replaced line") << QByteArray("[settings]\r\nPort=1\r\nz=2\r\n") << port
                                                     << "3" << QByteArray("[settings]\r\nPort=3\r\nz=2\r\n");
    // The new line follows the section's last key and not its last line, so the blank line and the
    // comment that introduce [b] stay next to [b].
    QTest::newRow("missing key after the section's last key")
        << QByteArray("[settings]\nNeedConfirm=1\n\n; next one\n[b]\ny=2\n") << port << "110"
        << QByteArray("[settings]\nNeedConfirm=1\nPort=110\n\n; next one\n[b]\ny=2\n");
    QTest::newRow("missing key in an empty section")
        << QByteArray("[settings]\n[b]\n") << port << "110" << QByteArray("[settings]\nPort=110\n[b]\n");
    QTest::newRow("missing key, CR LF file") << QByteArray("[settings]\r\nNeedConfirm=1\r\n") << port << "110"
                                             << QByteArray("[settings]\r\nNeedConfirm=1\r\nPort=110\r\n");
    // Two line ends are written here: one to finish the open last line and one after the new key.
    // Both are CR LF, as in the line before.
    QTest::newRow("missing key after a last line without line end")
        << QByteArray("[settings]\r\nNeedConfirm=1") << port << "110"
        << QByteArray("[settings]\r\nNeedConfirm=1\r\nPort=110\r\n");
    QTest::newRow("missing section at the end")
        << QByteArray("[b]\ny=2\n") << port << "110" << QByteArray("[b]\ny=2\n[settings]\nPort=110\n");
    QTest::newRow("missing section, no final line end")
        << QByteArray("[b]\r\ny=2") << port << "110"
        << QByteArray("[b]\r\ny=2\r\n[settings]\r\nPort=110\r\n");
    // The first key of the first matching section is changed, the same one that lookup finds.
    // Changing another would leave the old value in force.
    QTest::newRow("first duplicate section and key changed")
        << QByteArray("[settings]\nPort=1\nPort=2\n[settings]\nPort=3\n") << port << "9"
        << QByteArray("[settings]\nPort=9\nPort=2\n[settings]\nPort=3\n");
    QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF[settings]\nPort=1\n") << port << "2"
                                          << QByteArray("\xEF\xBB\xBF[settings]\nPort=2\n");
    // 00 and FF pass through untouched, so the file is handled as bytes and not decoded and
    // encoded again. The last line was open, hence the line end before the new header.
    QTest::newRow("binary bytes kept")
        << bytes("\x00\xFF\n\x01") << port << "110" << bytes("\x00\xFF\n\x01\n[settings]\nPort=110\n");
    QTest::newRow("spaces at the ends are quoted")
        << QByteArray() << "LastPOP"
        << " bob@host " << QByteArray("[settings]\nLastPOP=\" bob@host \"\n");
    // Written bare, 'bob' would lose its quotes on reading. The outer double pair is taken off
    // instead and the inner pair is left.
    QTest::newRow("quotes around are quoted") << QByteArray() << "LastPOP"
                                              << "'bob'" << QByteArray("[settings]\nLastPOP=\"'bob'\"\n");
    // CR and LF become one space each, so "a\r\nb" has two spaces. A line end left in the value
    // would end it early and turn the rest into a line of its own.
    QTest::newRow("line ends in a value become spaces")
        << QByteArray() << "LastPOP"
        << "a\r\nb" << QByteArray("[settings]\nLastPOP=a  b\n");
}

void TestProfileFile::withValue() {
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QCOMPARE(profile::withValue(before, u"settings", key, value), after);
}

void TestProfileFile::writtenValuesReadBack_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << "";
    QTest::newRow("plain") << "bob@mailhost";
    QTest::newRow("spaces around") << "  bob@mailhost\t";
    QTest::newRow("double quoted") << "\"bob\"";
    // Written bare, this pair would read back as an empty value.
    QTest::newRow("two double quotes") << "\"\"";
    QTest::newRow("single quoted") << "'bob'";
    QTest::newRow("one quote") << "\"";
    QTest::newRow("quote at one end") << "\"bob";
    QTest::newRow("semicolon and brackets") << ";[x]=y";
    QTest::newRow("not Latin") << QStringLiteral("\u0431\u043E\u0431@\u2603 \U0001F600");
    // A decoder that takes a leading U+FEFF for a byte order mark would drop it from the value.
    QTest::newRow("a byte order mark first") << QStringLiteral("\uFEFFbob");
}

void TestProfileFile::writtenValuesReadBack() {
    QFETCH(QString, value);
    // The key exists already, so this goes through the replacing path, and a value that was not
    // written would show up as "old".
    const QByteArray file = profile::withValue("[settings]\nLastPOP=old\n", u"settings", u"LastPOP", value);
    const std::optional<QString> got = profile::lookup(file, u"settings", u"LastPOP");
    QVERIFY(got.has_value());
    QCOMPARE(*got, value);
}

QTEST_APPLESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
