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

class DeletionLog {
public:
    explicit DeletionLog(const QString& path) : file_(path) {}

    // Opened before the clean, so that a path that cannot be written stops it before anything is
    // deleted. Created with mode 0600; never truncated.
    bool open();
    bool append(const QByteArray& lines);
    QString path() const { return file_.fileName(); }
    QString error() const { return file_.errorString(); }

private:
    QFile file_;
};

} // namespace plsr
