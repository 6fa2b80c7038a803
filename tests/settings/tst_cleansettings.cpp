// The settings every front end reads for a clean, and the rule that finds the file: a front end
// without the window must find the very file the window uses and never change it.

#include "platform/core/FileContent.h"
#include "platform/core/OddEntries.h"
#include "settings/CleanSettings.h"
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

// Stands in for the main window, so that ConfigFile can run without a display. The four overrides
// pass straight through to two public fields: a test sets a field to act as the user and reads it
// back to see what InitDisplay put there.
class WindowDouble : public SettingsWindow {
public:
    QString account;
    bool confirm = true;
    QString accountText() const override { return account; }
    void setAccountText(const QString& text) override { account = text; }
    bool confirmChecked() const override { return confirm; }
    void setConfirmChecked(bool checked) override { confirm = checked; }
};

// Every name under a folder, with what each holds, to see that nothing was made or changed.
QStringList treeOf(const QString& folder) {
    QStringList tree;
    // QDir::System is needed on Unix to list dangling links, FIFOs, sockets and devices. Without
    // it the dangling link that one row plants would be missing from the tree, and its removal
    // would go unnoticed.
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // The bytes are written as hex so that binary content or line ends cannot blur the
        // comparison: a file x holding "a" becomes "x=61".
        tree << info.fileName() + QLatin1Char('=') + QString::fromUtf8(contentOf(info.filePath()).toHex());
        // A link to a folder is listed but not entered. Following it could leave the folder under
        // test or run in a circle.
        if (info.isDir() && !info.isSymLink())
            tree << treeOf(info.filePath());
    }
    return tree;
}

} // namespace

// The test functions share one home folder of their own. initTestCase points Qt's per-user places
// into it before anything asks for them, and init empties those places before each row, so the
// rows do not depend on their order.
class TestCleanSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void reads_data();
    void reads();
    void downloadAndBatchSize_data();
    void downloadAndBatchSize();
    void protocol_data();
    void protocol();
    void windowReadsButNeverWritesThem();
    void perUserFileIgnoresTheApplicationName();
    void sameFileAsTheWindow_data();
    void sameFileAsTheWindow();

private:
    // Built here from the generic configuration folder and a fixed subfolder, independently of the
    // code under test, so that the two can be compared. The answer is inside home_ once
    // initTestCase has run; before that it would be the real user's file.
    QString perUserIni() const {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Pelsaran/plsr.ini");
    }
    // A member, because HOME names it until the last test function ends. QTemporaryDir deletes the
    // folder when the test object goes.
    QTemporaryDir home_;
};

void TestCleanSettings::initTestCase() {
    QVERIFY(home_.isValid());
    // Test mode places the per-user folders in .qttest under the home folder, so both steps are
    // needed: HOME moves the home folder away from the user's, and test mode leaves aside the XDG
    // variables, which could point elsewhere.
    qputenv("HOME", QFile::encodeName(home_.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void TestCleanSettings::init() {
    // QtTest calls init before every data row. A user file left by one row would otherwise change
    // which file the next one finds.
    QDir(home_.filePath(QStringLiteral(".qttest"))).removeRecursively();
}

// Each row gives the file's bytes and the four values expected from them. A and P stand for the
// two Auto defaults, so whatever differs from a default stands out in a row.
void TestCleanSettings::reads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");
    QTest::addColumn<SecurityMode>("security");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<PipeliningMode>("pipelining");
    const auto A = SecurityMode::Auto;
    const auto P = PipeliningMode::Auto;
    QTest::newRow("none of them") << QByteArray("[settings]\nLastPOP=b@h\n") << 110 << A << "" << P;
    // The blank inside the CAFile value is kept without quotes: the value runs to the end of the
    // line.
    QTest::newRow("all four")
        << QByteArray("[settings]\nPort=995\nSecurity=tls\nCAFile=/etc/pop ca.pem\nPipelining=off\n") << 995
        << SecurityMode::Tls << "/etc/pop ca.pem" << PipeliningMode::Off;
    QTest::newRow("starttls") << QByteArray("[settings]\nSecurity=starttls\n") << 110
                              << SecurityMode::StartTls << "" << P;
    QTest::newRow("none") << QByteArray("[settings]\nSecurity=none\n") << 110 << SecurityMode::None << ""
                          << P;
    QTest::newRow("auto") << QByteArray("[settings]\nSecurity=auto\n") << 110 << A << "" << P;
    // Section names, key names and words match in any letter case. The quotes keep the blanks
    // around StartTLS in the value, so the blanks have to be trimmed before the word is compared.
    QTest::newRow("letter case and spaces")
        << QByteArray("[SETTINGS]\nsecurity=\" StartTLS \"\nPIPELINING=Off\n") << 110
        << SecurityMode::StartTls << "" << PipeliningMode::Off;
    QTest::newRow("unknown words are auto")
        << QByteArray("[settings]\nSecurity=ssl\nPipelining=no\n") << 110 << A << "" << P;
    QTest::newRow("empty words are auto")
        << QByteArray("[settings]\nSecurity=\nPipelining=\n") << 110 << A << "" << P;
    // The whole value has to match: "tls please" is not taken as tls, nor "off now" as off.
    QTest::newRow("a word with more after it")
        << QByteArray("[settings]\nSecurity=tls please\nPipelining=off now\n") << 110 << A << "" << P;
    // 70000 is above 65535, the highest port. The default 110 replaces it; cutting it to 16 bits
    // would have given 70000 - 65536 = 4464.
    QTest::newRow("port out of range") << QByteArray("[settings]\nPort=70000\n") << 110 << A << "" << P;
    // Keys of the same name in another section do not count, so both fall back to their defaults.
    QTest::newRow("in another section")
        << QByteArray("[other]\nSecurity=none\nPort=995\n") << 110 << A << "" << P;
}

// Loads one file into a state that was filled with other values first, then checks the four
// results and that reading left no trace on the disk.
void TestCleanSettings::reads() {
    QFETCH(QByteArray, file);
    QFETCH(int, port);
    QFETCH(SecurityMode, security);
    QFETCH(QString, caFile);
    QFETCH(PipeliningMode, pipelining);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(path, file));
    CleanState state;
    state.Security = SecurityMode::None; // so that a default has to be set, not left
    state.Pipelining = PipeliningMode::Off;
    state.CAFile = QStringLiteral("left over");
    loadCleanSettings(path, state);
    QCOMPARE(state.POPPort, port);
    QCOMPARE(state.Security, security);
    QCOMPARE(state.CAFile, caFile);
    QCOMPARE(state.Pipelining, pipelining);
    QCOMPARE(contentOf(path), file);
    // The folder still holds the one file: loading leaves no lock, backup or temporary file beside
    // it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plsr.ini")});
}

void TestCleanSettings::downloadAndBatchSize_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("download");
    QTest::addColumn<int>("batchSize");
    QTest::newRow("missing") << QByteArray("[settings]\nPort=110\n") << false << 0;
    QTest::newRow("set") << QByteArray("[settings]\nDownload=1\nBatchSize=3\n") << true << 3;
    // Download is on for 1, not for any number other than zero, and a negative BatchSize becomes 0
    // instead of being passed on.
    QTest::newRow("other numbers") << QByteArray("[settings]\nDownload=2\nBatchSize=-5\n") << false << 0;
    QTest::newRow("words") << QByteArray("[settings]\nDownload=yes\nBatchSize=many\n") << false << 0;
}

void TestCleanSettings::downloadAndBatchSize() {
    QFETCH(QByteArray, file);
    QFETCH(bool, download);
    QFETCH(int, batchSize);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(path, file));
    CleanState state;
    // Both fields start from values the row does not expect: the opposite flag, and 99, which no
    // row uses. A field that the load left alone would fail the comparison.
    state.Download = !download;
    state.BatchSize = 99;
    loadCleanSettings(path, state);
    QCOMPARE(state.Download, download);
    QCOMPARE(state.BatchSize, batchSize);
    QCOMPARE(contentOf(path), file);
}

void TestCleanSettings::protocol_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("protocol");
    QTest::newRow("missing") << QByteArray("[settings]\nPort=110\n") << int(ProtocolChoice::Auto);
    // No quotes here, unlike the Security row above: blanks at both ends of the value are dropped
    // and the letter case is ignored.
    QTest::newRow("imap, any case, blanks") << QByteArray("[settings]\nProtocol= IMAP \n") << int(ProtocolChoice::Imap);
    QTest::newRow("pop3") << QByteArray("[settings]\nProtocol=pop3\n") << int(ProtocolChoice::Pop3);
    // "imaps" begins with a known word but is not one, so it gives Auto and not Imap.
    QTest::newRow("another word") << QByteArray("[settings]\nProtocol=imaps\n") << int(ProtocolChoice::Auto);
}

void TestCleanSettings::protocol() {
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plsr.ini"));
    QVERIFY(writeFile(path, file));
    CleanState state;
    // Pop3 is a wrong answer for the three rows that expect Auto or Imap, so each of them has to
    // overwrite it. The pop3 row needs another starting value, set next.
    state.Protocol = ProtocolChoice::Pop3;
    if (file.contains("Protocol=pop3"))
        state.Protocol = ProtocolChoice::Imap; // the file's value, not the one before
    loadCleanSettings(path, state);
    // QTEST compares with the column of the current row. The column holds an int, so the enum is
    // converted to the same type.
    QTEST(int(state.Protocol), "protocol");
    QCOMPARE(contentOf(path), file);
}

// Security, CAFile and Pipelining are read by the window but are not its to save. The test changes
// them in the state after reading and checks that the file keeps its own words.
void TestCleanSettings::windowReadsButNeverWritesThem() {
    QTemporaryDir program;
    const QString ini = program.filePath(QStringLiteral("plsr.ini"));
    const QByteArray file("[settings]\nSecurity=none\nCAFile=ca.pem\nPipelining=off\nPort=25\n");
    QVERIFY(writeFile(ini, file));
    CleanState state;
    WindowDouble window;
    ConfigFile config(state, window, program.path());
    config.InitDisplay();
    QCOMPARE(state.POPPort, 25);
    QCOMPARE(state.Security, SecurityMode::None);
    QCOMPARE(state.CAFile, QStringLiteral("ca.pem"));
    QCOMPARE(state.Pipelining, PipeliningMode::Off);
    // Changed while the program runs, as a front end might for one clean: still not written.
    state.Security = SecurityMode::Tls;
    state.CAFile = QStringLiteral("other.pem");
    state.Pipelining = PipeliningMode::Auto;
    config.SaveConfigFile();
    // The first five lines come back byte for byte, in their old order. NeedConfirm and LastPOP
    // were not in the file; saving adds them at the end of the section, with the default 1 and the
    // empty account that InitDisplay gave the window.
    QCOMPARE(contentOf(ini), QByteArray("[settings]\nSecurity=none\nCAFile=ca.pem\nPipelining=off\nPort=25\n"
                                        "NeedConfirm=1\nLastPOP=\n"));
}

// Programs with different application names have to share one settings file, so the path must not
// come from a Qt location that contains the application name. The loop tries two names and an
// empty one against the same expected path.
void TestCleanSettings::perUserFileIgnoresTheApplicationName() {
    const QString before = QCoreApplication::applicationName();
    for (const QString& name : {QStringLiteral("Pelsaran"), QStringLiteral("plsr-clean"), QString()}) {
        QCoreApplication::setApplicationName(name);
        QCOMPARE(settings::perUserSettingsFile(), perUserIni());
    }
    // The application name is global to the process, so it is put back for the test functions that
    // follow.
    QCoreApplication::setApplicationName(before);
}

// What stands where plsr.ini would be beside the program. The last value is about the folder
// itself: its path runs through a plain file, so nothing can exist or be created in it.
enum class Beside { Nothing, File, Link, DanglingLink, Folder, ProgramFolderIsAFile };

// The ports tell which file was read: 995 is the file beside the program, 2995 the target of the
// link, 2110 the user's file, and 110 the default when there was nothing to read.
void TestCleanSettings::sameFileAsTheWindow_data() {
    QTest::addColumn<Beside>("beside");
    QTest::addColumn<bool>("userFile");
    QTest::addColumn<bool>("expectBeside"); // else the user's file
    QTest::addColumn<int>("port");
    QTest::newRow("first run") << Beside::Nothing << false << true << 110;
    // A user file alone does not win. The program's folder could hold the file, so its path is the
    // answer although nothing is there yet, and the port is 110 and not 2110.
    QTest::newRow("first run beside, a user file elsewhere") << Beside::Nothing << true << true << 110;
    QTest::newRow("file beside") << Beside::File << true << true << 995;
    // A link beside the program is read through only while the user has no file: 2995 here, 2110
    // in the next row.
    QTest::newRow("link beside, no user file yet") << Beside::Link << false << true << 2995;
    QTest::newRow("link beside, user file") << Beside::Link << true << false << 2110;
    // The link leads nowhere, so the choice falls on the user's path. No file is there either, and
    // reading it gives the default port.
    QTest::newRow("dangling link beside") << Beside::DanglingLink << false << false << 110;
    QTest::newRow("folder beside, user file") << Beside::Folder << true << false << 2110;
    QTest::newRow("program folder cannot hold files")
        << Beside::ProgramFolderIsAFile << true << false << 2110;
}

void TestCleanSettings::sameFileAsTheWindow() {
    QFETCH(Beside, beside);
    QFETCH(bool, userFile);
    QFETCH(bool, expectBeside);
    QFETCH(int, port);
    QTemporaryDir root;
    // The slash at the end matters, because the file name is appended to this string as it is.
    QString program = root.filePath(QStringLiteral("bin/"));
    QVERIFY(QDir().mkpath(program));
    const QString target = root.filePath(QStringLiteral("shipped.ini"));
    // Written for every row, whether or not a link uses it; the last case also needs it as the
    // file that takes the place of a folder.
    QVERIFY(writeFile(target, "[settings]\nPort=2995\n"));
    switch (beside) {
    case Beside::Nothing:
        break;
    case Beside::File:
        QVERIFY(writeFile(program + QStringLiteral("plsr.ini"), "[settings]\nPort=995\n"));
        break;
    case Beside::Link:
        QVERIFY(QFile::link(target, program + QStringLiteral("plsr.ini")));
        break;
    case Beside::DanglingLink:
        QCOMPARE(oddentry::make(oddentry::Kind::DanglingLink, program + QStringLiteral("plsr.ini")),
                 QString());
        break;
    case Beside::Folder:
        QVERIFY(QDir().mkdir(program + QStringLiteral("plsr.ini")));
        break;
    case Beside::ProgramFolderIsAFile:
        // The path shipped.ini/plsr.ini goes through a file, so no user can create it, not even
        // the superuser.
        program = root.filePath(QStringLiteral("shipped.ini/"));
        break;
    }
    if (userFile) {
        QVERIFY(QDir().mkpath(QFileInfo(perUserIni()).absolutePath()));
        QVERIFY(writeFile(perUserIni(), "[settings]\nPort=2110\n"));
    }
    // Taken after the row's files are in place and before the first call under test, over both the
    // program's side and the home folder.
    const QStringList tree = treeOf(root.path()) + treeOf(home_.path());

    const QString found = settings::settingsFilePath(program);
    const QString expected = expectBeside ? program + QStringLiteral("plsr.ini") : perUserIni();
    // Both paths are normalised, so a doubled slash is no difference; only the place counts.
    QCOMPARE(QDir::cleanPath(found), QDir::cleanPath(expected));
    CleanState read;
    loadCleanSettings(found, read);
    QCOMPARE(read.POPPort, port);
    QCOMPARE(treeOf(root.path()) + treeOf(home_.path()), tree); // finding and reading made nothing

    CleanState shown;
    WindowDouble window;
    // The window comes last, after the trees were compared, because InitDisplay may create a
    // first-run file. Its port must equal the one read above, which shows that both front ends
    // settled on the same settings.
    ConfigFile(shown, window, program).InitDisplay();
    QCOMPARE(shown.POPPort, read.POPPort);
}

// Starts the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestCleanSettings)
#include "tst_cleansettings.moc"
