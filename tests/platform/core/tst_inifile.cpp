// TIniFile against real files: the reading rules the settings rely on, and writes that either
// happen whole or leave the old file exactly as it was.

#include "TinyTmpfs.h"
#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;

namespace {

const QString Section = QStringLiteral("settings");

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The message of the failure a write raises; empty when it did not raise one.
template <typename Write> QString failureOf(Write write) {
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
    void refusedWrite_data();
    void refusedWrite();
    void fullDiskLeavesOldFileWhole();
    void readOnlyFolderLeavesOldFileWhole();
};

void TestIniFile::reads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");        // ReadInteger("Port", 110)
    QTest::addColumn<bool>("confirm");    // ReadBool("NeedConfirm", true)
    QTest::addColumn<QString>("account"); // ReadString("LastPOP", "")
    QTest::newRow("hex 0x6E") << QByteArray("[settings]\nPort=0x6E\n") << 110 << true << "";
    QTest::newRow("hex 0X1BB") << QByteArray("[settings]\nPort=0X1BB\n") << 443 << true << "";
    QTest::newRow("0x alone is no number") << QByteArray("[settings]\nPort=0x\n") << 110 << true << "";
    QTest::newRow("dollar hex") << QByteArray("[settings]\nPort=$3E3\n") << 995 << true << "";
    QTest::newRow("letters") << QByteArray("[settings]\nPort=abc\n") << 110 << true << "";
    QTest::newRow("995") << QByteArray("[settings]\nPort=995\n") << 995 << true << "";
    QTest::newRow("negative kept") << QByteArray("[settings]\nPort=-1\n") << -1 << true << "";
    QTest::newRow("too big for 32 bits") << QByteArray("[settings]\nPort=4294967407\n") << 110 << true << "";
    QTest::newRow("NeedConfirm=2") << QByteArray("[settings]\nNeedConfirm=2\n") << 110 << true << "";
    QTest::newRow("NeedConfirm=0") << QByteArray("[settings]\nNeedConfirm=0\n") << 110 << false << "";
    QTest::newRow("NeedConfirm=no is the default")
        << QByteArray("[settings]\nNeedConfirm=no\n") << 110 << true << "";
    QTest::newRow("other letter case")
        << QByteArray("[SeTTings]\nPORT=995\nneedconfirm=0\nlastpop=bob@h\n") << 995 << false << "bob@h";
    QTest::newRow("quoted values") << QByteArray(
                                          "[settings]\nPort=\"995\"\nNeedConfirm='0'\nLastPOP=\" b@h \"\n")
                                   << 995 << false << " b@h ";
    QTest::newRow("spaces around =") << QByteArray("[settings]\n Port = 995 \nLastPOP =  b@h  \n") << 995
                                     << true << "b@h";
    QTest::newRow("missing section") << QByteArray("[other]\nPort=995\nNeedConfirm=0\n") << 110 << true << "";
    QTest::newRow("duplicated key") << QByteArray("[settings]\nPort=995\nPort=25\n") << 995 << true << "";
    QTest::newRow("2,000-character LastPOP")
        << QByteArray("[settings]\nLastPOP=" + QByteArray(2000, 'x') + "\n") << 110 << true
        << QString(1023, QLatin1Char('x'));
    QTest::newRow("LF") << QByteArray("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=b@h\n") << 995 << false
                        << "b@h";
    QTest::newRow("CR LF") << QByteArray("[settings]\r\nNeedConfirm=0\r\nPort=995\r\nLastPOP=b@h\r\n") << 995
                           << false << "b@h";
    QByteArray binary;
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
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 110), port);
    QCOMPARE(ini.ReadBool(Section, QStringLiteral("NeedConfirm"), true), confirm);
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QString()), account);
}

void TestIniFile::longTextStopsAtWholeCharacter() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    // 1022 letters, then characters outside the BMP: the 1023rd unit is half of one.
    const QString value = QString(1022, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
    QVERIFY(writeFile(path, "[settings]\nLastPOP=" + value.toUtf8() + "\n"));
    QCOMPARE(TIniFile(path).ReadString(Section, QStringLiteral("LastPOP"), QString()), QString(1022, 'a'));
}

void TestIniFile::unreadableFileReadsAsDefaults() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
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
    QVERIFY(writeFile(path, "; by hand\r\n[colours]\r\nback=blue\r\n"));
    TIniFile ini(path);
    ini.WriteBool(Section, QStringLiteral("NeedConfirm"), false);
    ini.WriteInteger(Section, QStringLiteral("Port"), -7);
    ini.WriteString(Section, QStringLiteral("LastPOP"), QStringLiteral(" bob@host "));
    ini.WriteBool(Section, QStringLiteral("NeedConfirm"), true);
    QCOMPARE(contentOf(path),
             QByteArray("; by hand\r\n[colours]\r\nback=blue\r\n[settings]\r\nNeedConfirm=1\r\n"
                        "Port=-7\r\nLastPOP=\" bob@host \"\r\n"));
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Port"), 0), -7);
    QCOMPARE(ini.ReadString(Section, QStringLiteral("LastPOP"), QString()), QStringLiteral(" bob@host "));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plsr.ini")});
}

void TestIniFile::refusedWrite_data() {
    QTest::addColumn<bool>("folderAsFile"); // else a folder stands where plsr.ini should be
    QTest::newRow("a folder named plsr.ini") << false;
    QTest::newRow("a file where the folder should be") << true;
}

void TestIniFile::refusedWrite() {
    QFETCH(bool, folderAsFile);
    QTemporaryDir dir;
    const QString blocker =
        dir.filePath(folderAsFile ? QStringLiteral("folder") : QStringLiteral("plsr.ini"));
    const QString path = folderAsFile ? blocker + QStringLiteral("/plsr.ini") : blocker;
    QVERIFY(folderAsFile ? writeFile(blocker, "not a folder") : QDir().mkdir(blocker));
    TIniFile ini(path);
    QCOMPARE(failureOf([&] { ini.WriteInteger(Section, QStringLiteral("Port"), 110); }),
             QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    if (folderAsFile)
        QCOMPARE(contentOf(blocker), QByteArray("not a folder"));
    else
        QVERIFY(QFileInfo(blocker).isDir());
}

void TestIniFile::fullDiskLeavesOldFileWhole() {
    TinyTmpfs disk(16 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.folder() + QStringLiteral("plsr.ini");
    const QByteArray old("[settings]\nNeedConfirm=1\nPort=995\nLastPOP=bob@host\n");
    QVERIFY(writeFile(path, old));
    disk.fillUp();
    TIniFile ini(path);
    QCOMPARE(failureOf([&] { ini.WriteString(Section, QStringLiteral("LastPOP"), QString(3000, 'y')); }),
             QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contentOf(path), old);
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
    QVERIFY(disk.makeReadOnly());
    TIniFile ini(path);
    QCOMPARE(failureOf([&] { ini.WriteInteger(Section, QStringLiteral("Port"), 110); }),
             QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contentOf(path), old);
}

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
