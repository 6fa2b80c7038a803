#pragma once
// The command's two output streams. Results go to standard output, everything else (status
// texts, progress, errors) to standard error, so that a script can take the result alone. A
// progress bar drawn in place on a terminal is wiped before any other line, so that lines never
// land in the middle of it.

#include <QByteArray>
#include <QString>

namespace plsr::cli {

class Console {
public:
    Console(int outFd, int errFd) : outFd_(outFd), errFd_(errFd) {}

    void result(const QString& line);  // a line on standard output
    void message(const QString& line); // a line on standard error
    // An error, or a warning, on standard error: every line of it starts with "plsr-clean: ", the
    // first also with the server's place when one is known ("pop.example.com, port 995: "), as
    // other mail tools say theirs.
    void error(const QString& text, const QString& place = QString());
    // "host, port n"; empty when the host is not known yet.
    static QString placeOf(const QString& host, qint32 port);
    // Redraws the line in place on standard error, cut to the terminal's width: a line that
    // wrapped could no longer be redrawn in place.
    void bar(const QString& text);
    void setColumns(int columns) { columns_ = columns; }
    void endBar(); // leaves the bar as it stands and moves to the next line
    // Every text is printed with its control characters but line ends and tabs as "?" (the texts
    // hold server replies).
    // A text that must never be printed: a server that echoes the password in a reply does not
    // get it onto the console. Short secrets are left alone, or every digit "1" would vanish.
    void setSecret(const QString& secret) { secret_ = secret; }

private:
    void write(int fd, const QByteArray& bytes);
    void wipeBar();
    QByteArray scrubbed(const QString& text) const;

    int outFd_;
    int errFd_;
    bool barShown_ = false;
    int columns_ = 0; // 0: not known
    QString secret_;
};

} // namespace plsr::cli
