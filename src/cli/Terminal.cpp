#include "cli/Terminal.h"

#include <QByteArray>
#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plsr::cli {
namespace {

// One byte at a time, so that nothing after the line is taken from standard input; a signal
// handler installed without SA_RESTART makes read() return EINTR, which ends the wait.
TerminalLine readOneLine() {
    QByteArray line;
    for (;;) {
        char ch = 0;
        const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
        if (n < 0 && errno == EINTR)
            return {Answer::Interrupted, QString()};
        if (n <= 0)
            return {line.isEmpty() ? Answer::EndOfInput : Answer::Given, QString::fromUtf8(line)};
        if (ch == '\n' || ch == '\r')
            return {Answer::Given, QString::fromUtf8(line)};
        line.append(ch);
    }
}

} // namespace

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

bool stdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

int stderrColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

TerminalLine readHidden(const QString& prompt) {
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    // Echo goes off before the prompt shows: a password typed or pasted the moment the prompt
    // appears must not be echoed.
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    writeAll(STDERR_FILENO, prompt.toUtf8());
    TerminalLine line = readOneLine();
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // ECHONL echoed the Enter; after an interrupt or the end of input the cursor needs the newline.
    if (line.answer != Answer::Given || !haveTerminal)
        writeAll(STDERR_FILENO, QByteArrayLiteral("\n"));
    return line;
}

TerminalLine readLine(const QString& prompt, const std::function<bool()>& waitForInput) {
    writeAll(STDERR_FILENO, prompt.toUtf8());
    TerminalLine line = waitForInput && !waitForInput() ? TerminalLine{Answer::Interrupted, QString()}
                                                        : readOneLine();
    if (line.answer != Answer::Given)
        writeAll(STDERR_FILENO, QByteArrayLiteral("\n"));
    return line;
}

} // namespace plsr::cli
