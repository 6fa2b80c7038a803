#include "cli/Console.h"

#include <cerrno>
#include <unistd.h>

namespace plsr::cli {

void Console::write(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed pipe: there is no one left to tell
        done += n;
    }
}

QByteArray Console::scrubbed(const QString& text) const {
    if (secret_.size() < 4 || !text.contains(secret_))
        return text.toUtf8();
    return QString(text).replace(secret_, QStringLiteral("*****")).toUtf8();
}

void Console::wipeBar() {
    if (barShown_)
        write(errFd_, QByteArrayLiteral("\r\x1b[K"));
    barShown_ = false;
}

void Console::result(const QString& line) {
    endBar();
    write(outFd_, scrubbed(line) + '\n');
}

void Console::message(const QString& line) {
    wipeBar();
    write(errFd_, scrubbed(line) + '\n');
}

void Console::bar(const QString& text) {
    write(errFd_, QByteArrayLiteral("\r") + scrubbed(text) + QByteArrayLiteral("\x1b[K"));
    barShown_ = true;
}

void Console::endBar() {
    if (barShown_)
        write(errFd_, QByteArrayLiteral("\n"));
    barShown_ = false;
}

} // namespace plsr::cli
