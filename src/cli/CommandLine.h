#pragma once
// The command line of plsr-clean. The password is deliberately not an option: anything on a
// command line shows in the process list.

#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"
#include "clean/MessageFilter.h"
#include "clean/RoundsMode.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace plsr::cli {

struct CommandLine {
    QString account; // user@host[:port], as the window's account field takes it
    QString passwordFile;
    QString passwordCommand;
    // OAuth2 in place of a password: a sign-in for the account's host, or a command's token.
    bool oauth2 = false;
    QString tokenCommand;
    QString configFile; // another plsr.ini; empty: the one the window would use
    bool yes = false;
    bool countOnly = false;
    bool verbose = false;
    bool quiet = false;
    bool json = false;
    bool showServer = false; // print the server a clean would use, and connect to none
    // Overrides of the settings file; unset: the file's value.
    std::optional<qint32> port;
    std::optional<SecurityMode> security;
    std::optional<ProtocolChoice> protocol;
    QString folder; // IMAP: the folder to clean; empty: INBOX
    std::optional<QString> caFile;
    std::optional<PipeliningMode> pipelining;
    std::optional<RoundsMode> rounds;
    bool download = false; // else the settings' Download
    std::optional<qint32> batchSize;
    // A filter makes the clean one of the messages it selects; --list prints them instead.
    MessageFilter filter;
    bool list = false;
    std::optional<QString> logFile; // the deletion log; unset: the settings' DeletionLog

    // Named accounts of the settings file, cleaned in one run with a result for each.
    QStringList accountNames; // --account, in the order given
    bool allAccounts = false; // --all: every account, in the file's order
    qint32 jobs = 1;          // at most this many at once
    QString namedRun;         // the one named account that this run cleans, for a run of several
    bool keyring = false;     // the password the desktop's keyring holds for the account

    bool namedAccounts() const { return allAccounts || !accountNames.isEmpty(); }

    // The list of messages is read and the choice is made on it, not on STAT's count alone.
    bool selects() const { return list || !filter.empty(); }
    // The options given that judge by From, Subject or Date: "--older-than", "--from", ...
    QStringList headerOptions() const;
};

struct ParsedCommandLine {
    enum class Request { Clean, Help, Version, Error };
    Request request = Request::Error;
    CommandLine options;
    QString error; // for Error: one line that says what is wrong
};

// arguments[0] is the program, as in QCoreApplication::arguments().
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The whole --help text, exit statuses included.
QString helpText();

} // namespace plsr::cli
