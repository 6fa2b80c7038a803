#pragma once
// plsr-clean --account NAME... and --all: the named accounts of plsr.ini (NamedAccounts.h), each
// cleaned by a plsr-clean of its own (--named-run NAME), so that one account's failure, hang or
// crash ends that account alone and each keeps its own exit status and JSON object.
//
// Up to --jobs run at once, never two to one mailbox (user and host) and at most two at once to
// one host: providers refuse more sessions than that from one client. The rest wait, in the
// order given (the file's for --all). On a terminal each account has a line of its own, redrawn in
// place; elsewhere each of an account's lines is printed with its name in front. With a single
// job and a terminal on standard input, the account's run has the terminal, to ask for its
// password or its go-ahead; any other run never asks, and needs --yes or the account's Confirm=no.
//
// At the end: a result for each account as it ends (--json: its object with "name" added, one a
// line), then a summary (--json: an object with "summary": true) that names each account that did
// not end well. The exit status is 0 when every account ended well; otherwise it is the status of
// the first of them, in the order given, that did not.

#include "cli/CommandLine.h"
#include "cli/Console.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace plsr::cli {

// Most sessions at once to one host.
inline constexpr int MaxSessionsPerHost = 2;

// Where an account's sessions go: its mailbox and its host.
struct MailboxPlace {
    QString user; // as typed
    QString host; // lower-cased
};
// The first of waiting that may start beside those running, or -1: none while jobs are running,
// or while each waiting one shares its mailbox with a running one or its host with
// MaxSessionsPerHost of them.
int nextToStart(const QList<MailboxPlace>& waiting, const QList<MailboxPlace>& running, int jobs);

// The run of several named accounts.
int runAccounts(const CommandLine& options, Console& console);
// One named account (--named-run): the account's section as the options of a clean.
int runNamedAccount(const CommandLine& options, Console& console);

// What one account's run came to, for the summary.
struct AccountResult {
    QString name;
    int exitStatus = 0;
    QJsonObject object; // its JSON object, "name" included
};

// The summary object; exitStatus is that of the whole run.
QJsonObject summaryObject(const QList<AccountResult>& results, int exitStatus);
// 0 when every one ended well, else the status of the first that did not.
int runExitStatus(const QList<AccountResult>& results);

} // namespace plsr::cli
