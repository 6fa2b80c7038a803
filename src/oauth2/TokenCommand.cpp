/*
 * Runs a command as a child process and takes a token from its output. run() ends any earlier
 * command and starts the new one; read() gathers output meanwhile, and ended() takes the rest,
 * then judges the exit status and the text. Success and failure both go through finish(), which
 * empties done_ before calling it, so that a callback is used once. cancel() empties done_ without
 * calling it.
 */
#include "oauth2/TokenCommand.h"

#include "platform/core/ShellWords.h"

#include <QTimer>

namespace plsr {

namespace {

TokenCommandResult failure(const QString& why) {
    return {false, QString(), why};
}

} // namespace

TokenCommand::TokenCommand(QObject* parent) : QObject(parent) {}

TokenCommand::~TokenCommand() {
    cancel();
}

void TokenCommand::run(const QString& command, std::function<void(const TokenCommandResult&)> done) {
    cancel();
    done_ = std::move(done);
    output_.clear();
    tooLong_ = false;
    const std::optional<QStringList> split = splitShellWords(command);
    QStringList words = split.value_or(QStringList());
    if (!split || words.isEmpty()) {
        const QString why =
            !split ? QStringLiteral("The token command has an unterminated quote or a trailing backslash.")
                   : QStringLiteral("The token command is empty.");
        // Never from within run(): the caller may not be ready for its answer yet.
        QTimer::singleShot(0, this, [this, why] { finish(failure(why)); });
        return;
    }
    program_ = words.takeFirst();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setInputChannelMode(QProcess::ForwardedInputChannel);
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &TokenCommand::read);
    connect(process_.get(), &QProcess::finished, this, &TokenCommand::ended);
    // A process that failed to start emits no finished(), so it is answered here; a crash does
    // emit it and is left to ended().
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(failure(QStringLiteral("The token command %1 could not be started: %2")
                               .arg(program_, process_->errorString())));
    });
    process_->start(program_, words, QIODevice::ReadOnly);
}

void TokenCommand::read() {
    // The buffer holds 4097 bytes at most: the one past the limit shows that there was too much.
    output_ += process_->read(kMaxOutputBytes + 1 - output_.size());
    if (output_.size() > kMaxOutputBytes) {
        // `yes` would fill the memory: the command goes, and what it printed is dropped.
        tooLong_ = true;
        // Disconnected first, so that the kill does not come back through ended() as a crash.
        process_->disconnect(this);
        process_->kill();
        finish(failure(QStringLiteral("The token command %1 printed more than 4 KiB; a token is one line.")
                           .arg(program_)));
    }
}

void TokenCommand::ended() {
    // Output can still be waiting when the process ends, and may be what passes the limit.
    read();
    if (tooLong_ || !done_)
        return;
    // The exit code means something only after a normal exit, hence this order.
    if (process_->exitStatus() != QProcess::NormalExit)
        return finish(failure(QStringLiteral("The token command %1 crashed.").arg(program_)));
    if (process_->exitCode() != 0)
        return finish(failure(QStringLiteral("The token command %1 failed with exit status %2.")
                                  .arg(program_)
                                  .arg(process_->exitCode())));
    // "abc\r\nmore" has its line end at 4 and a carriage return at 3, which leaves "abc". Without
    // a line end the whole output is the line; an empty first line is a failure, whatever follows
    // it.
    qsizetype end = output_.indexOf('\n');
    if (end < 0)
        end = output_.size();
    if (end > 0 && output_[end - 1] == '\r')
        --end;
    const QString token = QString::fromUtf8(output_.left(end)).trimmed();
    if (token.isEmpty())
        return finish(failure(QStringLiteral("The token command %1 printed no token.").arg(program_)));
    finish({true, token, QString()});
}

void TokenCommand::finish(const TokenCommandResult& result) {
    // Overwrites what was printed before the memory is given back; the result has its own copy of
    // the token.
    output_.fill('\0');
    output_.clear();
    if (auto done = std::exchange(done_, nullptr))
        done(result);
}

void TokenCommand::cancel() {
    done_ = nullptr;
    if (process_) {
        // Disconnected before the wait, which can emit finished() from within and would reach
        // ended().
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(1000);
        }
        // Deleted later: this may run from one of the process's own signals.
        process_.release()->deleteLater();
    }
}

} // namespace plsr
