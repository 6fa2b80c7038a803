#pragma once
// The terminal, when standard input is one: questions are asked on standard error and answered
// on standard input. A SIGINT or SIGTERM that arrives while the program waits for the answer
// ends the wait (see Interrupts.h); the answer is then empty-handed and the terminal's echo is
// back as it was.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace plsr::cli {

// Writes all of bytes, going on after a signal; stops quietly at a closed pipe, where there is
// no one left to tell.
void writeAll(int fd, const QByteArray& bytes);

bool stdinIsTerminal();
bool stderrIsTerminal();
// The width of the terminal on standard error; 0 when it is not one or does not say.
int stderrColumns();

enum class Answer { Given, EndOfInput, Interrupted };

struct TerminalLine {
    Answer answer = Answer::EndOfInput;
    QString text; // without its line end
};

// Asks with echo off and reads one line; the line end the user typed is echoed as a newline.
TerminalLine readHidden(const QString& prompt);
// Asks and reads one line with echo on. waitForInput, when given, runs once the question is shown
// and returns once standard input has something to read (true) or the wait was given up (false:
// the answer is Interrupted), so that a caller can keep its event loop running meanwhile.
TerminalLine readLine(const QString& prompt, const std::function<bool()>& waitForInput = {});

} // namespace plsr::cli
