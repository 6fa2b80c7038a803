// The settings operations of the main window against real folders: first run, reading, saving
// around a hand-edited file, and where the file goes when the program's folder cannot hold it.

#include "platform/core/FileContent.h"
#include "platform/core/IniFileError.h"
#include "platform/core/OddEntries.h"
#include "platform/core/TinyTmpfs.h"
#include "settings/ConfigFile.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using plsr::test::contentOf;
using plsr::test::writeFile;

namespace {

// The exact bytes of a new settings file, line order and line ends included. The tests compare
// whole files with it, so a change in what a first run writes has to be made here too.
const QByteArray FirstRunFile("[settings]\nNeedConfirm=1\nPort=110\nLastPOP=\n");

// Values that no read would give, so that a test sees what the operations set.
class WindowDouble : public SettingsWindow {
public:
    QString account = QStringLiteral("untouched");
    bool confirm = false;

    QString accountText() const override { return account; }
    void setAccountText(const QString& text) override { account = text; }
    bool confirmChecked() const override { return confirm; }
    void setConfirmChecked(bool checked) override { confirm = checked; }
};

// One main window and its state over a program folder.
struct Settings {
    // Takes the program folder as it is given, with or without a slash at the end. Nothing is read
    // or created until the test calls InitDisplay.
    explicit Settings(const QString& programFolder) : config(state, window, programFolder) {
        // A step that InitDisplay would not choose, so that its return to AwaitGreeting can be
        // seen.
        state.Step = AwaitDeleReply;
    }
    // The order of the members matters: config is built from state and window and works on them in
    // later calls, so they must be constructed before it and destroyed after it.
    CleanState state;
    WindowDouble window;
    ConfigFile config;
};

// Saves and turns the outcome into a string that can be compared: the message of the exception, or
// an empty string when saving succeeded. An exception of another type passes through and fails the
// test.
QString saveFailure(ConfigFile& config) {
    try {
        config.SaveConfigFile();
    } catch (const EIniFileException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// The home folder is shared by the whole run, while the program folder is new for each row. A
// typical test puts something into the program folder, runs InitDisplay and then SaveConfigFile,
// and compares the bytes of the file beside the program with those of the user's file.
class TestConfigFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunCreatesTheFourLines();
    void readsTheFile_data();
    void readsTheFile();
    void saveKeepsWhatTheProgramDoesNotOwn();
    void saveWritesTheAccountAsItStands_data();
    void saveWritesTheAccountAsItStands();
    void unwritableProgramFolderUsesConfigFolder();
    void installedProgramKeepsItsSettingsInTheConfigFolder_data();
    void installedProgramKeepsItsSettingsInTheConfigFolder();
    void readOnlyProgramFolderCarriesItsFileOver();
    void nowhereToWriteGivesDefaults();
    void nowhereToWriteStillReadsAFileThatIsThere();
    void fullDiskAtCloseLeavesTheFileWhole();
    void fullDiskAtFirstRunLeavesNoPartFile();
    void linkIsReadThroughButNeverWritten_data();
    void linkIsReadThroughButNeverWritten();
    void oddEntryIsLeftAlone_data();
    void oddEntryIsLeftAlone();

private:
    QString configIni() const;
    // Makes the configuration folder impossible to create, also for the superuser.
    void blockConfigFolder();

    QTemporaryDir home_;
    // Made in init and deleted in cleanup, which QtTest also calls after a failed or skipped row.
    // It is null between rows, so only code that runs within a row may use it.
    QTemporaryDir* program_ = nullptr;
};

void TestConfigFile::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path())); // keep the user's own folders out of it
    QStandardPaths::setTestModeEnabled(true);
}

void TestConfigFile::init() {
    // Removes the user's settings of the row before, and also the blocking file that
    // blockConfigFolder leaves there.
    QDir(home_.filePath(QStringLiteral(".qttest"))).removeRecursively();
    program_ = new QTemporaryDir;
}

void TestConfigFile::cleanup() {
    delete program_;
    program_ = nullptr;
}

// The program's own folder in the user's configuration folder, whatever this test is called.
QString TestConfigFile::configIni() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pelsaran/plsr.ini");
}

void TestConfigFile::blockConfigFolder() {
    const QString folder = QFileInfo(configIni()).absolutePath();
    // Creates the parent only. The last part of the path has to stay free for the file that is
    // written next.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    // A file of that name makes creating the folder fail for everyone, while permission bits would
    // not stop the superuser.
    QVERIFY(writeFile(folder, "a file where the folder would be"));
}

void TestConfigFile::firstRunCreatesTheFourLines() {
    Settings s(program_->path());
    s.config.InitDisplay();
    const QString ini = program_->filePath(QStringLiteral("plsr.ini"));
    // InitDisplay itself writes the file on a first run; SaveConfigFile has not been called.
    QCOMPARE(contentOf(ini), FirstRunFile);
    QCOMPARE(s.config.settingsPath(), ini);
    // The cast gives both sides the same type, which QCOMPARE asks for.
    QCOMPARE(s.state.Step, qint32(AwaitGreeting));
    // The folder was passed without a slash at the end, and the state keeps it with one.
    QCOMPARE(s.state.AppFolder, program_->path() + QLatin1Char('/'));
    QCOMPARE(s.state.POPPort, 110);
    QCOMPARE(s.window.account, QString());
    QCOMPARE(s.window.confirm, true);
    // While the program's folder can hold the file, nothing is created in the user's folder.
    QVERIFY(!QFile::exists(configIni()));
}

void TestConfigFile::readsTheFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("all three") << QByteArray("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=bob@host\n") << 995
                               << "bob@host" << false;
    QTest::newRow("hex port") << QByteArray("[settings]\nPort=0x6E\n") << 110 << "" << true;
    // The highest port there is. The next three rows lie outside the range from 1 to 65535, and
    // the default 110 replaces the value instead of the nearest valid one.
    QTest::newRow("port 65535") << QByteArray("[settings]\nPort=65535\n") << 65535 << "" << true;
    QTest::newRow("port 65536 is not a port") << QByteArray("[settings]\nPort=65536\n") << 110 << "" << true;
    QTest::newRow("port 0 is not a port") << QByteArray("[settings]\nPort=0\n") << 110 << "" << true;
    QTest::newRow("negative port") << QByteArray("[settings]\nPort=-995\n") << 110 << "" << true;
    // A number other than 0 or 1 leaves the confirmation on; the first row shows that 0 turns it
    // off.
    QTest::newRow("NeedConfirm=2") << QByteArray("[settings]\nNeedConfirm=2\n") << 110 << "" << true;
    QTest::newRow("no settings section") << QByteArray("[other]\nPort=995\n") << 110 << "" << true;
}

void TestConfigFile::readsTheFile() {
    QFETCH(QByteArray, file);
    QFETCH(int, port);
    QFETCH(QString, account);
    QFETCH(bool, confirm);
    const QString ini = program_->filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(ini, file));
    Settings s(program_->path());
    // Starts from the opposite of what the row expects, so InitDisplay has to set the box and
    // cannot pass by leaving it alone.
    s.window.confirm = !confirm;
    s.config.InitDisplay();
    QCOMPARE(s.state.POPPort, port);
    QCOMPARE(s.window.account, account);
    QCOMPARE(s.window.confirm, confirm);
    QCOMPARE(contentOf(ini), file); // reading never writes
}

// Saving edits the lines the program owns and leaves the rest of the file as someone wrote it:
// comments, other sections, unknown keys and the CRLF line ends.
void TestConfigFile::saveKeepsWhatTheProgramDoesNotOwn() {
    const QString ini = program_->filePath(QStringLiteral("plsr.ini"));
    // The section is [Settings] and the key is "port", indented and with blanks around the sign.
    // Both have to be recognised, or saving would add a second section or a second port line.
    QVERIFY(writeFile(ini, "; edited by hand\r\n[colours]\r\nback=blue\r\n\r\n[Settings]\r\n  port = 995\r\n"
                           "; keep me\r\nWindowLeft=10\r\nNeedConfirm=1\r\n\r\n[later]\r\nx=1\r\n"));
    {
        Settings s(program_->path());
        s.config.InitDisplay();
        QCOMPARE(s.state.POPPort, 995);
        s.window.account = QStringLiteral("  carol@pop.example ");
        s.window.confirm = false;
        s.config.SaveConfigFile();
    }
    // The port line keeps its indentation and its small letter but loses the blanks around "=".
    // NeedConfirm changes where it stands. LastPOP is new and goes after the last key of the
    // section, before the blank line that parts it from [later]. Its quotes protect the blanks at
    // both ends of the account.
    QCOMPARE(contentOf(ini),
             QByteArray("; edited by hand\r\n[colours]\r\nback=blue\r\n\r\n[Settings]\r\n  port=995\r\n"
                        "; keep me\r\nWindowLeft=10\r\nNeedConfirm=0\r\n"
                        "LastPOP=\"  carol@pop.example \"\r\n\r\n[later]\r\nx=1\r\n"));
    // A second window over the same folder reads the quoted account back with its blanks, so
    // saving and reading agree.
    Settings again(program_->path());
    again.config.InitDisplay();
    QCOMPARE(again.state.POPPort, 995);
    QCOMPARE(again.window.account, QStringLiteral("  carol@pop.example "));
    QCOMPARE(again.window.confirm, false);
}

void TestConfigFile::saveWritesTheAccountAsItStands_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("typed") << "bob@mailhost" << QByteArray("LastPOP=bob@mailhost\n");
    QTest::newRow("empty") << "" << QByteArray("LastPOP=\n");
    // Text without an "@" is saved too: the file remembers what stood in the field, whether or not
    // it could be used as an account.
    QTest::newRow("not an account") << "no at sign" << QByteArray("LastPOP=no at sign\n");
}

void TestConfigFile::saveWritesTheAccountAsItStands() {
    QFETCH(QString, account);
    QFETCH(QByteArray, line);
    Settings s(program_->path());
    s.config.InitDisplay();
    s.window.account = account;
    s.config.SaveConfigFile();
    // The first-run file with its last line replaced by the row's, so saving adds no second
    // LastPOP line.
    QCOMPARE(contentOf(program_->filePath(QStringLiteral("plsr.ini"))),
             "[settings]\nNeedConfirm=1\nPort=110\n" + line);
}

// When the program's folder cannot hold a file, the first run takes place in the user's
// configuration folder instead, and later saves go to the same file.
void TestConfigFile::unwritableProgramFolderUsesConfigFolder() {
    // The superuser ignores permission bits, but no one can make a folder inside a file.
    QVERIFY(writeFile(program_->filePath(QStringLiteral("bin")), "a file"));
    const QString programFolder = program_->filePath(QStringLiteral("bin/"));
    Settings s(programFolder);
    s.config.InitDisplay();
    QCOMPARE(s.config.settingsPath(), configIni());
    QCOMPARE(contentOf(configIni()), FirstRunFile);
    // AppFolder still names the program's folder; only the settings have moved.
    QCOMPARE(s.state.AppFolder, programFolder);
    QCOMPARE(s.state.POPPort, 110);
    s.window.account = QStringLiteral("bob@host");
    s.config.SaveConfigFile();
    QCOMPARE(contentOf(configIni()), QByteArray("[settings]\nNeedConfirm=1\nPort=110\nLastPOP=bob@host\n"));
}

// The program counts as installed when its folder is bin and share/applications beside that folder
// holds the desktop entry. The rows drop one condition at a time, and a plsr.ini beside the
// program outweighs both.
void TestConfigFile::installedProgramKeepsItsSettingsInTheConfigFolder_data() {
    QTest::addColumn<QString>("folder");    // the program's, in the test's prefix
    QTest::addColumn<bool>("desktopEntry"); // share/applications/pelsaran.desktop installed
    QTest::addColumn<QByteArray>("beside"); // plsr.ini beside the program; empty: none
    QTest::addColumn<bool>("userFolder");   // the settings go to the configuration folder
    QTest::newRow("installed") << "bin" << true << QByteArray() << true;
    // Portable use, and the place a file was put in by hand: read first, and written.
    QTest::newRow("installed, a plsr.ini beside it")
        << "bin" << true << QByteArray("[settings]\nPort=995\n") << false;
    QTest::newRow("a build folder") << "build" << false << QByteArray() << false;
    QTest::newRow("a bin folder of its own") << "bin" << false << QByteArray() << false;
    // The entry is there but the folder is not bin, so the settings stay beside the program.
    QTest::newRow("beside another program's entry") << "build" << true << QByteArray() << false;
}

void TestConfigFile::installedProgramKeepsItsSettingsInTheConfigFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, desktopEntry);
    QFETCH(QByteArray, beside);
    QFETCH(bool, userFolder);
    QDir prefix(program_->path());
    // share/applications is made for every row, so the entry file makes the difference and not the
    // folder around it.
    QVERIFY(prefix.mkpath(folder) && prefix.mkpath(QStringLiteral("share/applications")));
    if (desktopEntry)
        QVERIFY(writeFile(prefix.filePath(QStringLiteral("share/applications/pelsaran.desktop")),
                          "[Desktop Entry]\n"));
    const QString programFolder = prefix.filePath(folder) + u'/';
    const QString besideIni = programFolder + QStringLiteral("plsr.ini");
    if (!beside.isEmpty())
        QVERIFY(writeFile(besideIni, beside));

    Settings s(programFolder);
    s.config.InitDisplay();
    const QString used = userFolder ? configIni() : besideIni;
    QCOMPARE(s.config.settingsPath(), used);
    // The file read and the file to be written are the same here. They can differ, as when a link
    // is read through but not written.
    QCOMPARE(s.config.readPath(), used);
    // Without a plsr.ini beside the program the first run writes the default 110; the one row that
    // has such a file gives 995.
    QCOMPARE(s.state.POPPort, beside.isEmpty() ? 110 : 995);
    // Exactly one of the two files exists afterwards: the first run creates nothing in the place
    // it did not choose.
    QCOMPARE(QFile::exists(besideIni), !userFolder);
    QCOMPARE(QFile::exists(configIni()), userFolder);
    // plsr-clean reads by the same rule.
    QCOMPARE(settings::settingsFilePath(programFolder), used);
    s.window.account = QStringLiteral("bob@host");
    s.config.SaveConfigFile();
    // Looks for the one line instead of comparing the whole file, because the row with its own
    // plsr.ini has other lines around it.
    QVERIFY(contentOf(used).contains("LastPOP=bob@host\n"));
}

// A settings file in a folder that has become read-only is copied to the user's folder, and saving
// works on the copy. The folder is a small file system mounted for the test, since a read-only
// mount also binds the superuser; where it cannot be mounted, the test is skipped.
void TestConfigFile::readOnlyProgramFolderCarriesItsFileOver() {
    TinyTmpfs disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QByteArray shipped("; shipped\n[settings]\nPort=995\n");
    QVERIFY(writeFile(disk.folder() + QStringLiteral("plsr.ini"), shipped));
    // Only after the file has been written, because nothing can be added from here on.
    QVERIFY(disk.makeReadOnly());
    Settings s(disk.folder());
    s.config.InitDisplay();
    QCOMPARE(s.config.settingsPath(), configIni());
    // The copy is exact, with its comment and without the lines that are missing; InitDisplay does
    // not fill them in.
    QCOMPARE(contentOf(configIni()), shipped);
    QCOMPARE(s.state.POPPort, 995);
    QCOMPARE(s.window.confirm, true);
    s.config.SaveConfigFile();
    // Saving adds the two missing keys after Port and leaves the rest of the copy alone.
    QCOMPARE(contentOf(configIni()),
             QByteArray("; shipped\n[settings]\nPort=995\nNeedConfirm=1\nLastPOP=\n"));
    QCOMPARE(contentOf(disk.folder() + QStringLiteral("plsr.ini")), shipped);
}

// Neither the program's folder nor the user's can hold a file. The window still opens with usable
// defaults, and the failure is reported when something is to be saved.
void TestConfigFile::nowhereToWriteGivesDefaults() {
    blockConfigFolder();
    QVERIFY(writeFile(program_->filePath(QStringLiteral("bin")), "a file"));
    const QString programFolder = program_->filePath(QStringLiteral("bin/"));
    Settings s(programFolder);
    s.config.InitDisplay();
    // An empty path says that there is no place to save to.
    QCOMPARE(s.config.settingsPath(), QString());
    QCOMPARE(s.state.POPPort, 110);
    QCOMPARE(s.window.account, QString());
    QCOMPARE(s.window.confirm, true);
    QCOMPARE(s.state.AppFolder, programFolder);
    // With no path to save to, the message names the file beside the program, the place that comes
    // first.
    QCOMPARE(saveFailure(s.config),
             QStringLiteral("Unable to write to ") + programFolder + QStringLiteral("plsr.ini"));
}

void TestConfigFile::nowhereToWriteStillReadsAFileThatIsThere() {
    TinyTmpfs disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    // Closes the way out that the read-only test above relies on, so the file can be neither
    // changed in place nor copied.
    blockConfigFolder();
    const QString ini = disk.folder() + QStringLiteral("plsr.ini");
    const QByteArray file("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=bob@host\n");
    QVERIFY(writeFile(ini, file));
    QVERIFY(disk.makeReadOnly());
    Settings s(disk.folder());
    s.window.confirm = true;
    s.config.InitDisplay();
    // Empty although the values below come from a file: settingsPath is about writing, not about
    // what was read.
    QCOMPARE(s.config.settingsPath(), QString());
    QCOMPARE(s.state.POPPort, 995);
    QCOMPARE(s.window.account, QStringLiteral("bob@host"));
    QCOMPARE(s.window.confirm, false);
    QCOMPARE(saveFailure(s.config), QStringLiteral("Unable to write to ") + ini);
    QCOMPARE(contentOf(ini), file);
}

// The disk is full when a longer file is to be saved. The save has to fail with a message and
// leave the old file complete, not cut short or half written.
void TestConfigFile::fullDiskAtCloseLeavesTheFileWhole() {
    TinyTmpfs disk(16 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString ini = disk.folder() + QStringLiteral("plsr.ini");
    Settings s(disk.folder());
    s.config.InitDisplay();
    QCOMPARE(contentOf(ini), FirstRunFile);
    // After the first run, which needed room for its file.
    disk.fillUp();
    // 5000 characters are more than a page of 4096 bytes, so the new content cannot fit into the
    // single page that the small first-run file takes up; it needs room the full disk does not
    // have.
    s.window.account = QString(5000, QLatin1Char('z'));
    s.window.confirm = false;
    QCOMPARE(saveFailure(s.config), QStringLiteral("Unable to write to ") + ini);
    QCOMPARE(contentOf(ini), FirstRunFile);
    // The names come sorted. Nothing but the filler and the settings is left, so a failed save
    // also clears away whatever it had begun.
    QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("filler"), QStringLiteral("plsr.ini")}));
}

void TestConfigFile::fullDiskAtFirstRunLeavesNoPartFile() {
    TinyTmpfs disk(16 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    // Filled before the first run this time, so the folder accepts writes in principle but has no
    // room for the content.
    disk.fillUp();
    Settings s(disk.folder());
    s.config.InitDisplay();
    // Running out of room is treated like a folder that cannot be written: the first run moves on
    // to the user's folder and completes there.
    QCOMPARE(s.config.settingsPath(), configIni());
    QCOMPARE(contentOf(configIni()), FirstRunFile);
    QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("filler")});
}

void TestConfigFile::linkIsReadThroughButNeverWritten_data() {
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute link to a file outside the folder") << false;
    QTest::newRow("relative link") << true;
}

// As root, a link planted beside the program once made the window rewrite whatever it pointed at.
void TestConfigFile::linkIsReadThroughButNeverWritten() {
    QFETCH(bool, relative);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("passwd"));
    const QByteArray victimContent("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=bob@host\n");
    QVERIFY(writeFile(victim, victimContent));
    const QString ini = program_->filePath(QStringLiteral("plsr.ini"));
    // A relative link is resolved from the folder it stands in, so its path is worked out from the
    // program's folder and not from the current one.
    QVERIFY(QFile::link(relative ? QDir(program_->path()).relativeFilePath(victim) : victim, ini));
    // Link and target are recorded separately, because replacing the link by a plain file would
    // leave the target untouched and still be a change.
    const oddentry::Snapshot link = oddentry::snapshot(ini);
    const oddentry::Snapshot target = oddentry::snapshot(victim);

    Settings s(program_->path());
    s.config.InitDisplay();
    QCOMPARE(s.state.POPPort, 995);
    QCOMPARE(s.window.account, QStringLiteral("bob@host"));
    QCOMPARE(s.window.confirm, false);
    // The values above came through the link, but saving is directed to the user's own file.
    QCOMPARE(s.config.settingsPath(), configIni());
    s.window.account = QStringLiteral("carol@host");
    s.config.SaveConfigFile();

    // Port and NeedConfirm are those of the link's target, carried over to the user's file; the
    // account is the one set before saving.
    QCOMPARE(contentOf(configIni()), QByteArray("[settings]\nNeedConfirm=0\nPort=995\nLastPOP=carol@host\n"));
    QCOMPARE(contentOf(victim), victimContent);
    QVERIFY(oddentry::snapshot(victim) == target);
    QVERIFY(oddentry::snapshot(ini) == link);
}

void TestConfigFile::oddEntryIsLeftAlone_data() {
    using oddentry::Kind;
    QTest::addColumn<int>("kind"); // an oddentry::Kind, or -1 for a 100 MB file
    QTest::newRow("dangling link") << int(Kind::DanglingLink);
    QTest::newRow("folder") << int(Kind::Folder);
    QTest::newRow("FIFO") << int(Kind::Fifo);
    QTest::newRow("socket") << int(Kind::Socket);
    QTest::newRow("device") << int(Kind::Device);
    QTest::newRow("100 MB file") << -1;
}

// None of these is read (a FIFO would hang the window, a huge file take it minutes and gigabytes),
// none is changed or removed, and the user's own file takes the settings.
void TestConfigFile::oddEntryIsLeftAlone() {
    QFETCH(int, kind);
    const QString ini = program_->filePath(QStringLiteral("plsr.ini"));
    if (kind < 0) {
        // The file starts with valid settings that differ from the defaults. Had it been read, the
        // port would be 995 and the confirmation off, and the checks below expect 110 and on.
        QVERIFY(oddentry::makeLargeFile(ini, "[settings]\nNeedConfirm=0\nPort=995\n", 100'000'000));
    } else {
        // make returns an empty string when it succeeded and the reason when it did not. Some
        // kinds cannot be made everywhere, a device for instance needs privileges, so the row is
        // skipped then.
        const QString whyNot = oddentry::make(static_cast<oddentry::Kind>(kind), ini);
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
    }
    const oddentry::Snapshot before = oddentry::snapshot(ini);
    // QDir::System makes FIFOs, sockets, devices and dangling links appear in the list. The same
    // filters have to be used again at the end for the two lists to be comparable.
    const QStringList entries =
        QDir(program_->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    Settings s(program_->path());
    s.config.InitDisplay();
    QCOMPARE(s.state.POPPort, 110);
    QCOMPARE(s.window.confirm, true);
    // The odd entry takes the place of plsr.ini, so the first run happens in the user's folder,
    // with the defaults.
    QCOMPARE(s.config.settingsPath(), configIni());
    QCOMPARE(contentOf(configIni()), FirstRunFile);
    s.window.account = QStringLiteral("bob@host");
    s.config.SaveConfigFile();
    QCOMPARE(contentOf(configIni()), QByteArray("[settings]\nNeedConfirm=1\nPort=110\nLastPOP=bob@host\n"));

    // Checked after both InitDisplay and SaveConfigFile, so neither of them touched the entry; the
    // list after it shows that nothing was added beside it.
    QVERIFY(oddentry::snapshot(ini) == before);
    QCOMPARE(QDir(program_->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), entries);
}

// Runs the tests under a QCoreApplication: the window is a double, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
