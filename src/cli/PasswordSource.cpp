#include "cli/PasswordSource.h"

#include "cli/ShellWords.h"
#include "cli/Terminal.h"

#include <QFile>
#include <QProcess>

namespace plsr::cli {
namespace {

// The first line, without its line end.
QString firstLine(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes[end - 1] == '\r')
        --end;
    return QString::fromUtf8(bytes.left(end));
}

PasswordResult found(const QString& password) {
    return {PasswordResult::Kind::Found, password, QString()};
}

PasswordResult failed(const QString& why) {
    return {PasswordResult::Kind::Failed, QString(), why};
}

} // namespace

PasswordResult passwordFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("Cannot read the password file %1: %2").arg(path, file.errorString()));
    // One line is all that is wanted; a huge file (a device, a log) is not read whole.
    return found(firstLine(file.readLine(64 * 1024)));
}

PasswordResult passwordFromCommand(const QString& command, const std::function<bool()>& interrupted) {
    const std::optional<QStringList> split = splitShellWords(command);
    if (!split)
        return failed(
            QStringLiteral("The password command has an unterminated quote or a trailing backslash."));
    QStringList words = *split;
    if (words.isEmpty())
        return failed(QStringLiteral("The password command is empty."));
    const QString program = words.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, words, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return failed(QStringLiteral("The password command %1 could not be started: %2")
                          .arg(program, process.errorString()));
    // No deadline: a password manager may be waiting for its user. An interrupt still ends it.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (interrupted && interrupted()) {
            process.kill();
            process.waitForFinished(-1);
            return {PasswordResult::Kind::Interrupted, QString(), QString()};
        }
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        return failed(QStringLiteral("The password command %1 crashed.").arg(program));
    if (process.exitCode() != 0)
        return failed(QStringLiteral("The password command %1 failed with exit status %2.")
                          .arg(program)
                          .arg(process.exitCode()));
    if (output.isEmpty())
        return failed(QStringLiteral("The password command %1 printed nothing.").arg(program));
    return found(firstLine(output));
}

PasswordResult passwordFor(const CommandLine& options, const std::function<bool()>& interrupted) {
    if (!options.passwordFile.isEmpty())
        return passwordFromFile(options.passwordFile);
    if (!options.passwordCommand.isEmpty())
        return passwordFromCommand(options.passwordCommand, interrupted);
    if (!stdinIsTerminal())
        return failed(QStringLiteral("No password: standard input is not a terminal; give --password-file "
                                     "or --password-command. Nothing was sent."));
    const TerminalLine line = readHidden(QStringLiteral("Password for %1: ").arg(options.account.trimmed()));
    switch (line.answer) {
    case Answer::Given:
        return found(line.text);
    case Answer::Interrupted:
        return {PasswordResult::Kind::Interrupted, QString(), QString()};
    case Answer::EndOfInput:
        break;
    }
    return failed(QStringLiteral("No password typed. Nothing was sent."));
}

} // namespace plsr::cli
