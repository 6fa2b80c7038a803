#pragma once
// The terminal, when standard input is one: questions are asked on standard error and answered
// on standard input. A SIGINT or SIGTERM that arrives while the program waits for the answer
// ends the wait (see Interrupts.h); the answer is then empty-handed and the terminal's echo is
// back as it was.

#include <QString>
#include <optional>

namespace plsr::cli {

bool stdinIsTerminal();
bool stderrIsTerminal();

enum class Answer { Given, EndOfInput, Interrupted };

struct TerminalLine {
    Answer answer = Answer::EndOfInput;
    QString text; // without its line end
};

// Asks with echo off and reads one line; the line end the user typed is echoed as a newline.
TerminalLine readHidden(const QString& prompt);
// Asks and reads one line with echo on.
TerminalLine readLine(const QString& prompt);

} // namespace plsr::cli
