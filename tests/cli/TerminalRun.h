#pragma once
// plsr-clean with a pseudo-terminal as its standard input, output and error, as a user at a
// keyboard runs it; a scripted server in the test's own process answers while it is read.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace plsr::test {

// plsr-clean with a pseudo-terminal as its standard input, output and error.
class TerminalRun {
public:
    explicit TerminalRun(const QStringList& arguments, const QString& home) {
        QList<QByteArray> argv{QByteArray(PLSR_CLEAN_BINARY)};
        for (const QString& a : arguments)
            argv << a.toUtf8();
        const QByteArray homeVar = "HOME=" + home.toUtf8();
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            std::vector<char*> args;
            for (QByteArray& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::putenv(const_cast<char*>(homeVar.constData()));
            ::unsetenv("DISPLAY");
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    bool started() const { return pid_ > 0; }
    int master() const { return master_; }
    const QByteArray& seen() const { return seen_; }

    // Reads until `text` has been seen (anywhere since the start); false at the deadline or the end.
    bool waitFor(const QByteArray& text, int timeoutMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!seen_.contains(text)) {
            if (clock.elapsed() > timeoutMs || !readSome(100))
                return seen_.contains(text);
        }
        return true;
    }
    void type(const QByteArray& keys) {
        [[maybe_unused]] const ssize_t n = ::write(master_, keys.constData(), keys.size());
    }
    // Reads to the end and returns the exit status (-1 when it did not end in time).
    int finish(int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && readSome(100)) {
        }
        // A child that is still there when the time is up fails the test instead of hanging it.
        int raw = 0;
        pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
        while (ended == 0 && clock.elapsed() < timeoutMs + 5000) {
            QTest::qWait(20);
            ended = ::waitpid(pid_, &raw, WNOHANG);
        }
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        if (ended == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

private:
    // false once the terminal is closed (the child has gone).
    bool readSome(int timeoutMs) {
        // A scripted server in this process answers only while the event loop runs.
        QCoreApplication::processEvents();
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, std::min(timeoutMs, 10));
        if (ready <= 0)
            return ready == 0 || errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false; // EIO: the other side is closed
        seen_.append(buffer, n);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    QByteArray seen_;
};

} // namespace plsr::test
