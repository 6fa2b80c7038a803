// TIniFile against real files: the reading rules the settings rely on, and writes that either
// happen whole or leave the old file exactly as it was.

#include "FileContent.h"
#include "OddEntries.h"
#include "TinyTmpfs.h"
#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using plsr::test::contentOf;
using plsr::test::writeFile;

namespace {

// Checks TIniFile on real files in temporary folders, from parsing and limits to writes that have
// to fail. Read tests write bytes, open a TIniFile on them and compare values with the defaults
// passed in. Write tests record the file beforehand through contentOf() or a snapshot, run the
// write inside failureOf(), and then compare the message, the file and the folder's listing. An
// object keeps what it read first, so the file has to be in place before the first read. Cases
// that need special rights are skipped where those are lacking.
const QString Section = QStringLiteral("settings");

// The message of the failure a write raises; empty when it did not raise one.
template <typename Write> QString failureOf(Write write) {
    // Catches only the exception that a refused write is meant to raise; another type passes
    // through and fails the test.
    try {
        write();
    } catch (const EIniFileException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void longTextStopsAtWholeCharacter();
    void unreadableFileReadsAsDefaults();
    void writesKeepTheFileAndReadBack();
    void readsOncePerObject();
    void sizeLimit_data();
    void sizeLimit();
    void refusedWrite_data();
    void refusedWrite();
    void writeKeepsOwnerAndMode_data();
    void writeKeepsOwnerAndMode();
    void fullDiskLeavesOldFileWhole();
    void readOnlyFolderLeavesOldFileWhole();
};

// A file holds only the keys its row is about. The other columns then expect the defaults that
// reads() passes: 110, true and an empty text.
void TestIniFile::reads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");        // ReadInteger("Port", 110)
    QTest::addColumn<bool>("confirm");    // ReadBool("NeedConfirm", true)
    QTest::addColumn<QString>("account"); // ReadString("LastPOP", "")
    // 0x6E is 6 * 16 + 14 = 110, the same as the default. The next row settles that hex is really
    // read: 0x1BB is 256 + 11 * 16 + 11 = 443.
    QTest::newRow("hex 0x6E") << QByteArray("[settings]\nPort=0x6E\n") << 110 << true << "";
    QTest::newRow("hex 0X1BB") << QByteArray("[settings]\nPort=0X1BB\n") << 443 << true << "";
    QTest::newRow("0x alone is no number") << QByteArray("[settings]\nPort=0x\n") << 110 << true << "";
    // A leading dollar sign marks hex as well: 3 * 256 + 14 * 16 + 3 = 995.
    QTest::newRow("dollar hex") << QByteArray("[settings]\nPort=$3E3\n") << 995 << true << "";
    QTest::newRow("letters") << QByteArray("[settings]\nPort=abc\n") << 110 << true << "";
    QTest::newRow("995") << QByteArray("[settings]\nPort=995\n") << 995 << true << "";
    QTest::newRow("negative kept") << QByteArray("[settings]\nPort=-1\n") << -1 << true << "";
    // 4294967407 is 2^32 + 111. Cutting it to 32 bits would give 111, so getting 110 shows that
    // the number was refused and the default used.
    QTest::newRow("too big for 32 bits") << QByteArray("[settings]\nPort=4294967407\n") << 110 << true << "";
    QTest::newRow("NeedConfirm=2") << QByteArray("[settings]\nNeedConfirm=2\n") << 110 << true << "";
    QTest::newRow("NeedConfirm=0") << QByteArray("[settings]\nNeedConfirm=0\n") << 110 << false << "";
    // A word is not a number, so the default true is used; "no" is not understood as false.
    QTest::newRow("NeedConfirm=no is the default")
        << QByteArray("[settings]\nNeedConfirm=no\n") << 110 << true << "";
    QTest::newRow("other letter case")
        << QByteArray("[SeTTings]\nPORT=995\nneedconfirm=0\nlastpop=bob@h\n") << 995 << false << "bob@h";
    // A matching pair of double or single quotes is taken off, and blanks inside it are kept. The
    // next row shows the counterpart: without quotes the outer blanks are dropped.
    QTest::newRow("quoted values") << QByteArray(
                                          "[settings]\nPort=\"995\"\nNeedConfirm='0'\nLastPOP=\" b@h \"\n")
                                   << 995 << false << " b@h ";
    QTest::newRow("spaces around =") << QByteArray("[settings]\n Port = 995 \nLastPOP =  b@h  \n") << 995
                                     << true << "b@h";
    QTest::newRow("missing section") << QByteArray("[other]\nPort=995\nNeedConfirm=0\n") << 110 << true << "";
    // The first of two equal keys wins.
    QTest::newRow("duplicated key") << QByteArray("[settings]\nPort=995\nPort=25\n") << 995 << true << "";
    // A text is cut to 1023 characters when read.
    QTest::newRow("2,000-character LastPOP")
        << QByteArray("[settings]\nLastPOP=" + QByteArray(2000, 'x') + "\n") << 110 << true
        << QString(1023, QLatin1Char('x'));
    QTest::newRow("LF") << QByteArray("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=b@h\n") << 995 << false
                        << "b@h";
    QTest::newRow("CR LF") << QByteArray("[settings]\r\nNeedConfirm=0\r\nPort=995\r\nLastPOP=b@h\r\n") << 995
                           << false << "b@h";
    QByteArray binary;
    // 131 is odd, so 256 steps in a row go through all byte values once, and 4096 bytes hold each
    // of them 16 times, including zero bytes, line ends and brackets. The formula makes the same
    // file in each run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131 + 7) % 256);
    QTest::newRow("binary") << binary << 110 << true << "";
    QTest::newRow("empty") << QByteArray() << 110 << true << "";
}

void TestIniFile::reads() {
    QFETCH(QByteArray, file);
    QFETCH(int, port);
    QFETCH(bool, confirm);
    QFETCH(QString, account);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(path, file));
    const TIniFile ini(path);
    // All three values come from one object, so a line that upsets the parser would show in the
    // other keys too.
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 110), port);
    QCOMPARE(ini.ReadBool(Section, QStringLiteral("NeedConfirm"), true), confirm);
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QString()), account);
}

void TestIniFile::longTextStopsAtWholeCharacter() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    // 1022 letters, then characters outside the BMP: the 1023rd unit is half of one.
    const QString value = QString(1022, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
    // The text is 1022 + 2 * 2 = 1026 UTF-16 units long. A plain cut at 1023 would keep the first
    // half of a surrogate pair, so the expected result ends at 1022.
    QVERIFY(writeFile(path, "[settings]\nLastPOP=" + value.toUtf8() + "\n"));
    QCOMPARE(TIniFile(path).ReadString(Section, QStringLiteral("LastPOP"), QString()), QString(1022, 'a'));
}

void TestIniFile::unreadableFileReadsAsDefaults() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    // A folder under the file's name cannot be read as a file even by the superuser, whom
    // permission bits would not stop.
    QVERIFY(QDir().mkdir(path));
    const TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 110), 110);
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(
        TIniFile(dir.filePath(QStringLiteral("missing.ini"))).ReadBool(Section, QStringLiteral("x"), false),
        false);
}

void TestIniFile::writesKeepTheFileAndReadBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    // A comment, a foreign section and CR LF line ends: all three have to survive the writes
    // below.
    QVERIFY(writeFile(path, "; by hand\r\n[colours]\r\nback=blue\r\n"));
    TIniFile ini(path);
    ini.WriteBool(Section, QStringLiteral("NeedConfirm"), false);
    ini.WriteInteger(Section, QStringLiteral("Port"), -7);
    // The outer blanks would be lost on reading, so the writer has to put this value in quotes.
    ini.WriteString(Section, QStringLiteral("LastPOP"), QStringLiteral(" bob@host "));
    // The key exists by now. Its value must be replaced where it stands, which is why
    // NeedConfirm=1 still comes before Port in the expected text.
    ini.WriteBool(Section, QStringLiteral("NeedConfirm"), true);
    // The missing section is added at the end, and its lines take over the CR LF of the rest of
    // the file.
    QCOMPARE(contentOf(path),
             QByteArray("; by hand\r\n[colours]\r\nback=blue\r\n[settings]\r\nNeedConfirm=1\r\n"
                        "Port=-7\r\nLastPOP=\" bob@host \"\r\n"));
    // The object that wrote sees its own changes, although it does not look at the file again for
    // changes made by others.
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 0), -7);
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QString()), QStringLiteral(" bob@host "));
    // Hidden files are listed too, so a temporary file left behind by a write would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plsr.ini")});
}

void TestIniFile::readsOncePerObject() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(path, "[settings]\nPort=995\n"));
    const TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 0), 995);
    // Changed behind the object's back after its first read, which is the moment the content is
    // taken in.
    QVERIFY(writeFile(path, "[settings]\nPort=25\nLastPOP=x\n"));
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 0), 995);
    // LastPOP is in the new file but not in the content held, so the default comes back. A new
    // object sees the new file.
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(TIniFile(path).ReadInteger(Section, QStringLiteral("Port"), 0), 25);
}

void TestIniFile::sizeLimit_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("port");
    // The limit itself is still allowed: 1,048,576 bytes are read, one more is not.
    QTest::newRow("1 MiB is read") << qint64(1024 * 1024) << 995;
    QTest::newRow("1 MiB and a byte is not") << qint64(1024 * 1024 + 1) << 110;
    QTest::newRow("100 MB is not") << qint64(100'000'000) << 110;
}

void TestIniFile::sizeLimit() {
    QFETCH(qint64, size);
    QFETCH(int, port);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    // What follows the head is zero bytes without disk blocks, so even the 100 MB row is quick.
    // The Port line is complete before they begin.
    QVERIFY(oddentry::makeLargeFile(path, "[settings]\nPort=995\n", size));
    TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 110), port);
    const oddentry::Snapshot before = oddentry::snapshot(path);
    const QString failure =
        failureOf([&] { ini.WriteString(Section, QStringLiteral("LastPOP"), QStringLiteral("a")); });
    QCOMPARE(failure.isEmpty(), port == 995); // a file that is not read is not rewritten either
    // The snapshot includes inode and modification time, so even a rewrite with equal content
    // would be noticed.
    if (!failure.isEmpty())
        QVERIFY(oddentry::snapshot(path) == before);
}

// What stands where the file should be.
enum class Blocker { FileForFolder, Folder, DanglingLink, LinkOutside, Fifo, Socket, Device };

void TestIniFile::refusedWrite_data() {
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<int>("port"); // what a read gives, with the default 110
    QTest::newRow("a file where the folder should be") << Blocker::FileForFolder << 110;
    QTest::newRow("a folder") << Blocker::Folder << 110;
    QTest::newRow("a dangling link") << Blocker::DanglingLink << 110;
    // Reading follows the link and finds 995, but writing must neither change the target nor
    // replace the link.
    QTest::newRow("a link to a file elsewhere, read through") << Blocker::LinkOutside << 995;
    QTest::newRow("a FIFO") << Blocker::Fifo << 110;
    QTest::newRow("a socket") << Blocker::Socket << 110;
    QTest::newRow("a device") << Blocker::Device << 110;
}

// Puts the obstacle in place, records folder and entry, and then expects a read that still gives a
// value and a write that raises the error and changes nothing.
void TestIniFile::refusedWrite() {
    QFETCH(Blocker, blocker);
    QFETCH(int, port);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    const QByteArray victimContent("[settings]\nPort=995\n");
    // The victim is made for all rows but is linked to in only one; its content is checked at the
    // end in all of them.
    QVERIFY(writeFile(victim, victimContent));
    QString path = dir.filePath(QStringLiteral("plsr.ini"));
    switch (blocker) {
    case Blocker::FileForFolder:
        QVERIFY(writeFile(dir.filePath(QStringLiteral("folder")), "not a folder"));
        // The parent of this path is a regular file, so nothing can exist or be created there, and
        // both snapshots say that the entry does not exist.
        path = dir.filePath(QStringLiteral("folder/plsr.ini"));
        break;
    case Blocker::LinkOutside:
        QVERIFY(QFile::link(victim, path));
        break;
    default: {
        using oddentry::Kind;
        // Translates the remaining blockers. The last branch takes whatever was not named before
        // it, so a new Blocker value would end up as a device unless it is added here.
        const Kind kind = blocker == Blocker::Folder         ? Kind::Folder
                          : blocker == Blocker::DanglingLink ? Kind::DanglingLink
                          : blocker == Blocker::Fifo         ? Kind::Fifo
                          : blocker == Blocker::Socket       ? Kind::Socket
                                                             : Kind::Device;
        const QString whyNot = oddentry::make(kind, path);
        // Making a device needs a privilege that an ordinary user lacks, so the row is skipped and
        // not failed.
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
    }
    }
    // Without QDir::System the listing would leave out FIFOs, sockets, devices and dangling links,
    // which are the very entries in question.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    const oddentry::Snapshot before = oddentry::snapshot(path);
    TIniFile ini(path);
    // For the FIFO this also shows that reading comes back at all: an ordinary open would wait for
    // a writer that never comes.
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 110), port);
    QCOMPARE(failureOf([&] { ini.WriteInteger(Section, QStringLiteral("Port"), 110); }),
             QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    // The snapshot describes a link itself and not its target, so the victim's content has to be
    // compared separately.
    QVERIFY(oddentry::snapshot(path) == before);
    QCOMPARE(contentOf(victim), victimContent);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), entries);
}

// The modes are ones that a file made anew with fixed rights would not match by chance all at
// once: 0604 gives others more than the group, and 0666 is wider than a usual umask allows.
void TestIniFile::writeKeepsOwnerAndMode_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner"); // needs the superuser to set up
    QTest::newRow("0640") << true << 0640 << false;
    QTest::newRow("0604") << true << 0604 << false;
    QTest::newRow("0666") << true << 0666 << false;
    QTest::newRow("another user's file") << true << 0644 << true;
    // With no old file to copy from, the rights must be 0600 whatever the umask would have
    // allowed.
    QTest::newRow("a new file is its owner's only") << false << 0600 << false;
}

void TestIniFile::writeKeepsOwnerAndMode() {
    QFETCH(bool, existing);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    const QByteArray name = QFile::encodeName(path);
    if (existing) {
        QVERIFY(writeFile(path, "[settings]\nPort=995\n"));
        // Set explicitly, because the mode that writeFile() leaves depends on the umask.
        QCOMPARE(::chmod(name.constData(), static_cast<mode_t>(mode)), 0);
        // The ids only need to differ from the user running the test. Without the superuser's
        // rights the call fails and the row is skipped.
        if (otherOwner && ::chown(name.constData(), 65534, 65534) != 0)
            QSKIP("only the superuser can give a file to another user");
    }
    const oddentry::Snapshot before = oddentry::snapshot(path);
    TIniFile ini(path);
    ini.WriteInteger(Section, QStringLiteral("Port"), 25);
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 0), 25);
    const oddentry::Snapshot after = oddentry::snapshot(path);
    // The mask removes the file type bits that st_mode carries beside the permissions.
    QCOMPARE(after.mode & 07777, static_cast<mode_t>(mode));
    if (existing) {
        QCOMPARE(after.owner, before.owner);
        QCOMPARE(after.group, before.group);
    } else {
        // There is no earlier owner to keep, so the file belongs to the effective user of the
        // process.
        QCOMPARE(after.owner, ::geteuid());
    }
}

void TestIniFile::fullDiskLeavesOldFileWhole() {
    // Kept small so that fillUp() has little to write. It still has to hold the old file before
    // the rest is used up.
    TinyTmpfs disk(16 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.folder() + QStringLiteral("plsr.ini");
    const QByteArray old("[settings]\nNeedConfirm=1\nPort=995\nLastPOP=bob@host\n");
    QVERIFY(writeFile(path, old));
    // Must come after the old file is written and before the write under test, which then finds no
    // free block.
    disk.fillUp();
    TIniFile ini(path);
    // 3000 characters do not fit beside the old text in one 4096-byte block as a second copy would
    // need, so the write cannot do without fresh space.
    QCOMPARE(failureOf([&] { ini.WriteString(Section, QStringLiteral("LastPOP"), QString(3000, 'y')); }),
             QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contentOf(path), old);
    // The filler comes from fillUp(). Nothing else may be there: a half-written temporary file has
    // to be removed when the disk is full.
    QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("filler"), QStringLiteral("plsr.ini")}));
}

void TestIniFile::readOnlyFolderLeavesOldFileWhole() {
    TinyTmpfs disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.folder() + QStringLiteral("plsr.ini");
    const QByteArray old("[settings]\nPort=995\n");
    QVERIFY(writeFile(path, old));
    // Only after the old file is in place, since nothing can be created from here on. The mount
    // itself refuses, so the test also holds for the superuser.
    QVERIFY(disk.makeReadOnly());
    TIniFile ini(path);
    QCOMPARE(failureOf([&] { ini.WriteInteger(Section, QStringLiteral("Port"), 110); }),
             QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contentOf(path), old);
}

// No application object is created, so the tests also show that TIniFile works without one.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
