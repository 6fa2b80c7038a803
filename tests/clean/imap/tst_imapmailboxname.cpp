// Folder names in modified UTF-7 both ways, and the special-use folder found by its attribute: a
// mistake selects another folder, sends a name the server cannot read, or lets a name from the
// server break the command it is sent back in.

#include "clean/imap/ImapMailboxName.h"
#include "clean/imap/ImapSpecialFolder.h"

#include <QTest>

using namespace plsr;

// Checks that folder names go to modified UTF-7 and back, and that a folder can be picked out of a
// LIST response by its attribute. The valid rows run one pair of values through encoder, decoder
// and display function, so the three have to agree. The invalid rows require the decoder to refuse
// while the display function still returns readable text. The folder rows pass a raw line through
// parseImapResponse before imapSpecialFolder sees it, and the last test compares the LIST command
// for different capability sets.
class TestImapMailboxName : public QObject {
    Q_OBJECT
private slots:
    void bothWays_data();
    void bothWays();
    void notModifiedUtf7_data();
    void notModifiedUtf7();
    void specialFolder_data();
    void specialFolder();
    void listCommand();
};

void TestImapMailboxName::bothWays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("ASCII") << QStringLiteral("INBOX") << QByteArray("INBOX");
    QTest::newRow("Gmail's French Trash")
        << QStringLiteral("[Gmail]/Corbeille") << QByteArray("[Gmail]/Corbeille");
    QTest::newRow("Gmail's German Trash")
        << QStringLiteral("[Gmail]/Papierkorb") << QByteArray("[Gmail]/Papierkorb");
    // RFC 3501, 5.1.3.
    QTest::newRow("RFC example") << QStringLiteral("~peter/mail/台北/日本語")
                                 << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry") << QByteArray("Tom &- Jerry");
    // U+00FC is 00000000 11111100 in 16 bits; two zero bits fill it up to three sextets, 0, 15 and
    // 48, which gives APw. The ampersand itself is written &- and stands outside both shifts.
    QTest::newRow("ampersand between shifts") << QStringLiteral("ü&ü") << QByteArray("&APw-&-&APw-");
    QTest::newRow("one character") << QStringLiteral("Entwürfe") << QByteArray("Entw&APw-rfe");
    QTest::newRow("accents") << QStringLiteral("[Gmail]/Éléments supprimés")
                             << QByteArray("[Gmail]/&AMk-l&AOk-ments supprim&AOk-s");
    // U+1F600 becomes the surrogates D83D DE00; their 32 bits need six sextets, the last four bits
    // being zero fill.
    QTest::newRow("past the BMP") << QStringLiteral("a\U0001F600") << QByteArray("a&2D3eAA-");
    // CR and LF are not printable ASCII, so both go into one shift and no raw line end is left in
    // the encoded name.
    QTest::newRow("line end in a name") << QStringLiteral("a\r\nb") << QByteArray("a&AA0ACg-b");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestImapMailboxName::bothWays() {
    QFETCH(QString, name);
    QFETCH(QByteArray, encoded);
    QCOMPARE(imapMailboxEncoded(name), encoded);
    // Compared as an optional, so that a refusal (nullopt) fails the row even where the expected
    // name is empty.
    QCOMPARE(imapMailboxDecoded(encoded), std::optional<QString>(name));
    QCOMPARE(imapMailboxShown(encoded), name);
}

void TestImapMailboxName::notModifiedUtf7_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unterminated shift") << QByteArray("a&Jjo") << QStringLiteral("a&Jjo");
    QTest::newRow("bad base64") << QByteArray("&Jj!o-") << QStringLiteral("&Jj!o-");
    QTest::newRow("standard base64's slash") << QByteArray("&/wA-") << QStringLiteral("&/wA-");
    // The last sextet, x, is 49 or 110001: its two fill bits are 01 where they have to be zero.
    QTest::newRow("bits left over") << QByteArray("&APx-") << QStringLiteral("&APx-");
    // Two sextets hold 12 bits, short of one 16-bit unit.
    QTest::newRow("a sextet too many") << QByteArray("&AA-") << QStringLiteral("&AA-");
    // AGE decodes to U+0061, a plain "a"; accepting it would give one name two spellings.
    QTest::newRow("printable ASCII shifted") << QByteArray("&AGE-") << QStringLiteral("&AGE-");
    QTest::newRow("two shifts side by side") << QByteArray("&APw-&APw-") << QStringLiteral("&APw-&APw-");
    // 2D0 gives D83D, a high surrogate with no low one after it.
    QTest::newRow("half a surrogate pair") << QByteArray("&2D0-") << QStringLiteral("&2D0-");
    QTest::newRow("8-bit") << QByteArray("Entw\xc3\xbcrfe") << QStringLiteral("Entw\uFFFD\uFFFDrfe");
    QTest::newRow("control") << QByteArray("a\r\nb") << QStringLiteral("a\uFFFD\uFFFDb");
}

void TestImapMailboxName::notModifiedUtf7() {
    QFETCH(QByteArray, encoded);
    QVERIFY(!imapMailboxDecoded(encoded));
    // A name that does not decode is shown as its own bytes, with one U+FFFD for each control or
    // 8-bit byte: the two bytes of a UTF-8 "ü" turn into two marks.
    QTEST(imapMailboxShown(encoded), "shown");
}

void TestImapMailboxName::specialFolder_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("folder"); // empty: none
    QTest::newRow("Gmail's Bin") << QByteArray("* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Bin\"\r\n")
                                 << QByteArray("[Gmail]/Bin");
    QTest::newRow("encoded name, kept as sent")
        << QByteArray("* LIST (\\Trash) \"/\" \"[Gmail]/&AMk-l&AOk-ments supprim&AOk-s\"\r\n")
        << QByteArray("[Gmail]/&AMk-l&AOk-ments supprim&AOk-s");
    QTest::newRow("attribute in another case")
        << QByteArray("* LIST (\\trash) \"/\" Papierkorb\r\n") << QByteArray("Papierkorb");
    QTest::newRow("another folder") << QByteArray(
                                           "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n")
                                    << QByteArray();
    // A name that would end the command it is sent back in, or that no quoted string can carry.
    QTest::newRow("line end in a literal")
        << QByteArray("* LIST (\\Trash) \"/\" {16}\r\nBin\r\np9 DELETE X\r\n") << QByteArray();
    QTest::newRow("8-bit in a literal")
        << QByteArray("* LIST (\\Trash) \"/\" {4}\r\nM\xc3\xbcl\r\n") << QByteArray();
    QTest::newRow("bad modified UTF-7") << QByteArray("* LIST (\\Trash) \"/\" \"&Jjo\"\r\n") << QByteArray();
    QTest::newRow("no name") << QByteArray("* LIST (\\Trash) \"/\"\r\n") << QByteArray();
}

void TestImapMailboxName::specialFolder() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, folder);
    const std::optional<ImapResponse> r = parseImapResponse(line);
    // Parsing has to succeed even in the rows with an unusable name, so that "none" is the verdict
    // of imapSpecialFolder and not of the parser.
    QVERIFY(r);
    const std::optional<QByteArray> found = imapSpecialFolder(*r, "\\Trash");
    QCOMPARE(found.value_or(QByteArray()), folder);
}

void TestImapMailboxName::listCommand() {
    // Only the special-use folders where the server can select them; every folder elsewhere, since
    // a plain LIST carries the attributes too.
    QCOMPARE(imapSpecialUseList({"IMAP4REV1", "SPECIAL-USE", "LIST-EXTENDED"}),
             "LIST (SPECIAL-USE) \"\" \"*\"");
    // SPECIAL-USE alone is not enough: without LIST-EXTENDED the plain LIST is expected.
    QCOMPARE(imapSpecialUseList({"IMAP4REV1", "SPECIAL-USE"}), "LIST \"\" \"*\"");
    QCOMPARE(imapSpecialUseList({"IMAP4REV1", "XLIST"}), "LIST \"\" \"*\"");
}

QTEST_GUILESS_MAIN(TestImapMailboxName)
#include "tst_imapmailboxname.moc"
