#pragma once
// The record of what a clean deleted, for a user who wants to know later what went: one line a
// message, appended once the server has confirmed the deletion, in a file that only its owner
// can read. Tab-separated, so that a line is one message whatever its subject holds:
//   time (ISO 8601 with its zone) TAB account TAB UIDL TAB Date TAB From TAB Subject TAB size
//   TAB header digest
// (the message's identity: its id, its size and the digest of its header, 16 hex digits, or
// "unknown" where the header was not read)
// A clean whose list was not read writes one line with the count instead:
//   time TAB account TAB "<n> message(s) deleted"
// Where the deleted messages were moved to a Trash folder and expunged there (Gmail, whose expunge
// elsewhere only archives), one line of the same three fields follows them:
//   time TAB account TAB "<n> message(s) were also removed from <folder>"
// A tab, a line end or a backslash in a field is written \t, \n, \r or \\.

#include "clean/CleanOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace plsr {

// The digest of a message's header as the log and plsr-clean's --json write it.
QString headerDigestText(const MessageIdentity& identity);

// The lines for what `outcome` says was deleted, at `at`; empty when nothing was. `secret` (the
// password or token, if any) is masked wherever a server's text holds it, as on the console.
QByteArray deletionLogLines(const CleanOutcome& outcome, const QString& account, const QDateTime& at,
                            const QString& secret = QString());

// Why `path` cannot serve as the deletion log, as far as a look can tell without opening it: a
// folder that does not exist, or something there that is not a regular file. Empty when it looks
// fit (the open may still fail, for want of permission).
QString deletionLogProblem(const QString& path);

class DeletionLog {
public:
    explicit DeletionLog(const QString& path) : file_(path) {}

    // Opened before the clean, so that a path that cannot be written stops it before anything is
    // deleted. Created with mode 0600; never truncated. Only a regular file will do: a FIFO
    // without a reader, a terminal or a device would hold the clean in open() or in a write,
    // where no signal but KILL ends it, so the open never waits and anything else is refused.
    bool open();
    bool append(const QByteArray& lines);
    QString path() const { return file_.fileName(); }
    QString error() const { return error_.isEmpty() ? file_.errorString() : error_; }

private:
    QFile file_;
    QString error_;
};

} // namespace plsr
