// Where the password comes from when it is not typed: a file's first line, or the first line a
// command prints, run without a shell.

#include "cli/PasswordSource.h"
#include "platform/core/ShellWords.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace plsr::cli;

// Checks how a password is taken from a file or from a command's output, and how a command line is
// split into words. Most tests are a table of rows with a body that runs once per row and reads
// the PasswordResult: its kind first, then the password or the error that goes with it. Files and
// FIFOs live in one temporary folder shared by the whole run, so each FIFO test takes a name of
// its own.
class TestPasswordSource : public QObject {
    Q_OBJECT
private slots:
    void shellWords_data();
    void shellWords();
    void fromFile_data();
    void fromFile();
    void unreadableFile();
    void boundedFile_data();
    void boundedFile();
    void fifoIsReadAsItComes();
    void fifoWithoutWriterStillHearsInterrupts();
    void fromCommand_data();
    void fromCommand();
    void failingCommand_data();
    void failingCommand();
    void boundedCommand_data();
    void boundedCommand();
    void noSourceWithoutTerminal();

private:
    // The file `name` in the test's folder holding `content`; empty when it cannot be written.
    QString fileWith(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // Truncate lets the rows of one table reuse a file name without leftovers from the row
        // before. The QFile closes, and so flushes, when the function returns, before the caller
        // reads the path.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return QString();
        return path;
    }
    QTemporaryDir dir_;
};

void TestPasswordSource::shellWords_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "pass show mail/bob" << QStringList{"pass", "show", "mail/bob"} << true;
    QTest::newRow("blanks") << "  a\t b  " << QStringList{"a", "b"} << true;
    QTest::newRow("single quotes") << "pass show 'mail/my bob'" << QStringList{"pass", "show", "mail/my bob"}
                                   << true;
    QTest::newRow("single keeps all") << R"('a\"$b')" << QStringList{R"(a\"$b)"} << true;
    // Between double quotes a backslash disappears only before a character it can escape: \" and
    // \$ lose it, while \d keeps it.
    QTest::newRow("double quotes") << R"(x "a \"b\" \$c \d")" << QStringList{"x", R"(a "b" $c \d)"} << true;
    // Only unquoted blanks end a word, so a, 'b c', "d e" and f, written without a gap, make the
    // one word ab cd ef.
    QTest::newRow("joined pieces") << R"(a'b c'"d e"f)" << QStringList{"ab cd ef"} << true;
    QTest::newRow("backslash") << R"(a\ b c\'d)" << QStringList{"a b", "c'd"} << true;
    QTest::newRow("empty word") << "a '' \"\"" << QStringList{"a", "", ""} << true;
    QTest::newRow("nothing expanded")
        << "echo $HOME ~ *; ls" << QStringList{"echo", "$HOME", "~", "*;", "ls"} << true;
    QTest::newRow("unterminated single") << "pass show 'bob" << QStringList{} << false;
    QTest::newRow("unterminated double") << "pass show \"bob" << QStringList{} << false;
    QTest::newRow("trailing backslash") << "pass show bob\\" << QStringList{} << false;
}

void TestPasswordSource::shellWords() {
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(bool, valid);
    const std::optional<QStringList> split = plsr::splitShellWords(command);
    // Validity is compared first, as *split may be read only when the optional holds a value; the
    // empty lists in the invalid rows are not compared.
    QCOMPARE(split.has_value(), valid);
    if (valid)
        QCOMPARE(*split, words);
}

void TestPasswordSource::fromFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::newRow("line") << QByteArray("s3cret\n") << "s3cret";
    QTest::newRow("CR LF") << QByteArray("s3cret\r\nsecond line\r\n") << "s3cret";
    QTest::newRow("no line end") << QByteArray("s3cret") << "s3cret";
    QTest::newRow("spaces kept") << QByteArray(" pass word \n") << " pass word ";
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << QString::fromUtf8("p\xc3\xa4ss");
    // An empty file is Found with an empty password, unlike a command that prints nothing, which
    // fails.
    QTest::newRow("empty") << QByteArray() << "";
}

void TestPasswordSource::fromFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    const QString path = fileWith(QStringLiteral("pw"), content);
    QVERIFY(!path.isEmpty());
    const PasswordResult result = passwordFromFile(path);
    QCOMPARE(result.kind, PasswordResult::Kind::Found);
    QCOMPARE(result.password, password);
}

void TestPasswordSource::unreadableFile() {
    const PasswordResult result = passwordFromFile(dir_.filePath(QStringLiteral("missing")));
    QCOMPARE(result.kind, PasswordResult::Kind::Failed);
    QVERIFY2(result.error.contains(QLatin1String("missing")), qPrintable(result.error));
}

void TestPasswordSource::boundedFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("passwordLength"); // -1: refused
    // The limit counts the line without its end: this file holds 4098 bytes and yields a password
    // of 4096.
    QTest::newRow("a 4 KiB line") << QByteArray(4096, 'p') + "\r\n" << 4096;
    QTest::newRow("a 4 KiB line, no line end") << QByteArray(4096, 'p') << 4096;
    QTest::newRow("one byte more") << QByteArray(4097, 'p') + "\n" << -1;
    QTest::newRow("64 KiB, no line end") << QByteArray(64 * 1024, 'p') << -1;
    // Only the first line is measured, so the megabyte after it does not matter: the password is
    // pw, length 2.
    QTest::newRow("a short line, then a big file") << "pw\n" + QByteArray(1 << 20, 'x') << 2;
}

void TestPasswordSource::boundedFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, passwordLength);
    const QString path = fileWith(QStringLiteral("big-pw"), content);
    QVERIFY(!path.isEmpty());
    const PasswordResult result = passwordFromFile(path);
    if (passwordLength < 0) {
        QCOMPARE(result.kind, PasswordResult::Kind::Failed);
        QVERIFY2(result.error.contains(QLatin1String("longer than 4 KiB")), qPrintable(result.error));
        // The file is filled with p, so a run of them in the error would mean that part of the
        // password was repeated there.
        QVERIFY(!result.error.contains(QLatin1String("ppp")));
        return;
    }
    QCOMPARE(result.kind, PasswordResult::Kind::Found);
    QCOMPARE(result.password.size(), passwordLength);

    // A device that never ends is refused as well, after 4 KiB.
    if (QFile::exists(QStringLiteral("/dev/zero")) && passwordLength == 2)
        QCOMPARE(passwordFromFile(QStringLiteral("/dev/zero")).kind, PasswordResult::Kind::Failed);
}

void TestPasswordSource::fifoIsReadAsItComes() {
    // As `--password-file <(pass show bob)` gives it: a pipe whose writer comes later.
    const QString path = dir_.filePath(QStringLiteral("fifo-read"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QProcess writer;
    // The path follows the script as an argument and reaches it as $0, so it needs no escaping
    // inside the script. The sleep gives passwordFromFile time to be waiting before the writer
    // opens the pipe.
    writer.start(QStringLiteral("sh"), {"-c", "sleep 0.3; printf 'from the pipe\\n' > \"$0\"", path});
    QVERIFY(writer.waitForStarted());
    const PasswordResult result = passwordFromFile(path);
    QCOMPARE(result.kind, PasswordResult::Kind::Found);
    QCOMPARE(result.password, QStringLiteral("from the pipe"));
    QVERIFY(writer.waitForFinished());
}

void TestPasswordSource::fifoWithoutWriterStillHearsInterrupts() {
    const QString path = dir_.filePath(QStringLiteral("fifo-silent"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QElapsedTimer clock;
    clock.start();
    // Nobody writes to this pipe, so only the callback can end the call. It turns true after 300
    // ms, which means passwordFromFile has to keep asking it while it waits.
    const PasswordResult result = passwordFromFile(path, [&] { return clock.elapsed() > 300; });
    QCOMPARE(result.kind, PasswordResult::Kind::Interrupted);
}

void TestPasswordSource::fromCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("password");
    // Quotes group words as in a shell, and no shell runs: "$HOME" and ";" stay as they are.
    QTest::newRow("quoted word") << "printf '%s\\n' 'pass word' second"
                                 << "pass word";
    // The backslashes before r and n survive the double quotes, and printf itself turns them into
    // CR LF, which is then dropped from the password as it is for a file.
    QTest::newRow("double quotes") << "printf \"%s;%s\\r\\n\" \"$HOME\" x"
                                   << "$HOME;x";
    QTest::newRow("first line only") << "printf 'one\\ntwo\\n'"
                                     << "one";
    QTest::newRow("no line end") << "printf abc"
                                 << "abc";
}

void TestPasswordSource::fromCommand() {
    QFETCH(QString, command);
    QFETCH(QString, password);
    const PasswordResult result = passwordFromCommand(command);
    QCOMPARE(result.kind, PasswordResult::Kind::Found);
    QCOMPARE(result.password, password);
}

void TestPasswordSource::failingCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("not found") << "/nonexistent/keyring get bob"
                               << "could not be started";
    // The output is the very word the error must not hold; the unterminated row below has the same
    // word in the command line itself.
    QTest::newRow("fails") << "sh -c 'echo secret; exit 3'"
                           << "exit status 3";
    QTest::newRow("prints nothing") << "true"
                                    << "printed nothing";
    // The $$ reaches sh untouched and becomes the pid of that sh, so the program started by
    // passwordFromCommand is the one that dies of the signal.
    QTest::newRow("crashes") << "sh -c 'kill -SEGV $$'"
                             << "crashed";
    QTest::newRow("unterminated quote") << "printf 'secret"
                                        << "unterminated";
}

void TestPasswordSource::failingCommand() {
    QFETCH(QString, command);
    QFETCH(QString, errorHolds);
    const PasswordResult result = passwordFromCommand(command);
    QCOMPARE(result.kind, PasswordResult::Kind::Failed);
    QVERIFY2(result.error.contains(errorHolds), qPrintable(result.error));
    // Whatever it printed before failing is not taken, and not repeated.
    QVERIFY(!result.error.contains(QLatin1String("secret")));
}

void TestPasswordSource::boundedCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("passwordLength"); // -1: refused
    // The output is 4096 zero bytes without a line end, and they all count towards the password's
    // length: a zero byte does not end it early.
    QTest::newRow("a 4 KiB line") << "head -c 4096 /dev/zero" << 4096;
    QTest::newRow("one byte more") << "head -c 4097 /dev/zero" << -1;
    // The command that took the process to 18 GB: it never ends, and is stopped.
    QTest::newRow("yes") << "yes" << -1;
}

void TestPasswordSource::boundedCommand() {
    QFETCH(QString, command);
    QFETCH(int, passwordLength);
    const PasswordResult result = passwordFromCommand(command);
    // A short first line does not save a command that goes on printing: yes writes one letter a
    // line and is refused all the same, whereas a file with a short first line is accepted
    // whatever follows.
    if (passwordLength < 0) {
        QCOMPARE(result.kind, PasswordResult::Kind::Failed);
        QVERIFY2(result.error.contains(QLatin1String("more than 4 KiB")), qPrintable(result.error));
        return;
    }
    QCOMPARE(result.kind, PasswordResult::Kind::Found);
    QCOMPARE(result.password.size(), passwordLength);
}

void TestPasswordSource::noSourceWithoutTerminal() {
    // ctest runs us without a terminal on standard input.
    if (isatty(0))
        QSKIP("standard input is a terminal");
    // Only the account is set, so no password source is named, and without a terminal nothing can
    // be typed. The error then has to point to an option that would help.
    CommandLine options;
    options.account = QStringLiteral("bob@mailhost");
    const PasswordResult result = passwordFor(options);
    QCOMPARE(result.kind, PasswordResult::Kind::Failed);
    QVERIFY2(result.error.contains(QLatin1String("--password-file")), qPrintable(result.error));
}

QTEST_GUILESS_MAIN(TestPasswordSource)
#include "tst_passwordsource.moc"
