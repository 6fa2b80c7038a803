#include "cli/PasswordSource.h"

#include "cli/KeyringPassword.h"
#include "cli/Terminal.h"
#include "platform/core/ShellWords.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace plsr::cli {
namespace {

// A password is one line; this is far more than any, and little enough to hold.
constexpr qsizetype kMaxPasswordBytes = 4096;

// The first line, without its line end.
QByteArray firstLineBytes(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes[end - 1] == '\r')
        --end;
    return bytes.left(end);
}

QString firstLine(const QByteArray& bytes) {
    return QString::fromUtf8(firstLineBytes(bytes));
}

PasswordResult found(const QString& password) {
    return {PasswordResult::Kind::Found, password, QString()};
}

PasswordResult failed(const QString& why) {
    return {PasswordResult::Kind::Failed, QString(), why};
}

PasswordResult interruptedResult() {
    return {PasswordResult::Kind::Interrupted, QString(), QString()};
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PasswordResult passwordFromFile(const QString& path, const std::function<bool()>& interrupted) {
    // Opened without blocking: a FIFO with no writer yet would otherwise hold the open itself,
    // where no interrupt is looked at. The wait happens below, where it is.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("Cannot read the password file %1: %2").arg(path, systemText(errno)));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // One line is all that is wanted: a device or a log is not read whole. Room for the longest
    // line and its CR LF.
    constexpr qsizetype kMaxRead = kMaxPasswordBytes + 2;
    QByteArray bytes;
    while (bytes.size() < kMaxRead && !bytes.contains('\n')) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (interrupted && interrupted())
            return interruptedResult();
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        char buffer[kMaxRead];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - static_cast<size_t>(bytes.size()));
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0)
            break; // the end of the file, or the FIFO's writer has gone
        else if (errno != EINTR && errno != EAGAIN)
            return failed(
                QStringLiteral("Cannot read the password file %1: %2").arg(path, systemText(errno)));
    }
    if (firstLineBytes(bytes).size() > kMaxPasswordBytes)
        return failed(
            QStringLiteral("The first line of the password file %1 is longer than 4 KiB.").arg(path));
    return found(firstLine(bytes));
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
    const auto stop = [&process] {
        process.kill();
        process.waitForFinished(-1);
    };
    // No deadline: a password manager may be waiting for its user. An interrupt still ends it,
    // and so does output past the bound (`yes` would fill the memory), taken a pipe's worth at
    // a time.
    QByteArray output;
    for (;;) {
        if (process.waitForReadyRead(100))
            output += process.readAllStandardOutput();
        else if (process.state() == QProcess::NotRunning)
            break;
        if (output.size() > kMaxPasswordBytes) {
            stop();
            return failed(QStringLiteral("The password command %1 printed more than 4 KiB; a password is "
                                         "one line.")
                              .arg(program));
        }
        if (interrupted && interrupted()) {
            stop();
            return interruptedResult();
        }
    }
    output += process.readAllStandardOutput();
    if (output.size() > kMaxPasswordBytes)
        return failed(
            QStringLiteral("The password command %1 printed more than 4 KiB; a password is one line.")
                .arg(program));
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
    if (options.keyring)
        return passwordFromKeyring(options.account, interrupted);
    if (!options.passwordFile.isEmpty())
        return passwordFromFile(options.passwordFile, interrupted);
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
        return interruptedResult();
    case Answer::EndOfInput:
        break;
    }
    return failed(QStringLiteral("No password typed. Nothing was sent."));
}

} // namespace plsr::cli
