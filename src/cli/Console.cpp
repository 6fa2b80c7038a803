/*
 * Turns texts into bytes for the two output streams while a redrawn bar may stand on the error
 * stream. Text from the public methods passes through scrubbed() before it is written. barShown_
 * records whether a bar is on the current line: message() erases it first, whereas result() leaves
 * it standing and moves below it.
 */
#include "cli/Console.h"

#include "cli/Terminal.h"

#include <QStringList>
#include <cerrno>
#include <unistd.h>

namespace plsr::cli {

void Console::write(int fd, const QByteArray& bytes) {
    writeAll(fd, bytes);
}

QByteArray Console::scrubbed(const QString& text) const {
    QString safe = text;
    // A server's reply is shown as it came: an escape sequence in it must not reach the
    // terminal, where it could retitle the window, move the cursor or hide what follows.
    for (QChar& ch : safe)
        if ((ch.unicode() < 0x20 && ch != u'\n' && ch != u'\t') ||
            (ch.unicode() >= 0x7f && ch.unicode() < 0xa0))
            ch = u'?';
    // The comparison is made after control characters have become "?", on the text as it will be
    // printed.
    if (secret_.size() >= 4)
        safe.replace(secret_, QStringLiteral("*****"));
    return safe.toUtf8();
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

void Console::error(const QString& text, const QString& place) {
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        message(QStringLiteral("plsr-clean: ") +
                (i == 0 && !place.isEmpty() ? place + QStringLiteral(": ") : QString()) + lines[i]);
}

QString Console::placeOf(const QString& host, qint32 port) {
    if (host.isEmpty())
        return QString();
    return host + QStringLiteral(", port ") + QString::number(port);
}

void Console::bar(const QString& text) {
    // One column stays free: at 80 columns, a text of 80 or more is cut to 79. With columns_ at 0
    // or 1 nothing is cut.
    const QString line = columns_ > 1 && text.size() >= columns_ ? text.left(columns_ - 1) : text;
    write(errFd_, QByteArrayLiteral("\r") + scrubbed(line) + QByteArrayLiteral("\x1b[K"));
    barShown_ = true;
}

void Console::endBar() {
    if (barShown_)
        write(errFd_, QByteArrayLiteral("\n"));
    barShown_ = false;
}

} // namespace plsr::cli
