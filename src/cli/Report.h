#pragma once
// What the command says at the end: the same text as the window's final box where there is one,
// and for --json one object on standard output. Neither ever holds the password.

#include "clean/CleanOutcome.h"
#include "cli/ExitStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace plsr::cli {

// How the run ended, beyond the engine's outcome: what only the command itself knows.
enum class Ending {
    Engine,      // the outcome speaks for itself
    Interrupted, // a signal came while the question waited: its No was not the user's
    // The OAuth2 sign-in ended before the mail server was reached; outcome.boxText says how.
    SignInNeedsClientId,
    SignInNotCompleted,
};

// A clean of chosen messages: what the filter selected once the list was read, and what the
// command did with it. Only a choice that deleted leaves the ending to the engine.
enum class Choice {
    Chosen,          // confirmed: the engine deletes them
    Listed,          // --list printed them
    Counted,         // --count counted them
    NothingSelected, // the filter selected none
    Declined,        // the user answered No
    NoGoAhead,       // no terminal to ask on and no --yes
};

struct Selection {
    qint64 count = 0;
    qint64 bytes = 0; // the sizes the server listed, those it did not list left out
    Choice choice = Choice::Chosen;
};

// "<n> message(s) selected, total <bytes> byte(s)": in the words of STAT's count.
QString selectionText(const Selection& selection);

struct Report {
    CleanOutcome outcome;
    Ending ending = Ending::Engine;
    QString countText; // the status line once STAT had counted: the count in the window's words
    QString account;   // as typed, trimmed; the password is never part of it
    QString host;
    qint32 port = 0;
    QString security;     // the mode asked for: auto, tls, starttls, none
    bool secured = false; // the connection was under TLS at some step of the clean
    double seconds = 0;
    std::optional<Selection> selection; // a clean of chosen messages, once the list was read
    QStringList headerOptions;          // the options given that need headers (CommandLine::headerOptions)
};

ExitStatus exitStatusFor(const Report& report);
// The closing line; empty when the ending has nothing to say (a plain No at the prompt).
QString endingText(const Report& report);
// A result rather than an error: it goes to standard output, and --quiet leaves it out.
bool endingIsSuccess(const Report& report);
QByteArray reportJson(const Report& report);

} // namespace plsr::cli
