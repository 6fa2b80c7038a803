#pragma once
// Mailboxes of any size made in seconds: the messages are written once, into a folder beside the
// server's mail, and each client's Maildir gets hard links to the first N of them. Dovecot sees
// fresh mail: its index and uid list live in the user's own Maildir, which starts with none, and
// removing a message unlinks only the user's name for it. A million messages were otherwise
// written anew for every client, over an hour of a long run.

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace plsr::test {
class Maildir;
}

namespace plsr::bench {

class MailboxCopies {
public:
    // folder: where the messages are written, on the same filesystem as the server's Maildirs.
    explicit MailboxCopies(QString folder);
    ~MailboxCopies();
    MailboxCopies(const MailboxCopies&) = delete;
    MailboxCopies& operator=(const MailboxCopies&) = delete;

    // Links `count` messages into the cur/ of the Maildir at `maildir` (made by the server's
    // addUser()), writing what the folder lacks first, owned as that Maildir is. False, with
    // errorString(), when it cannot.
    bool fill(const QString& maildir, int count);
    // Removes a client's Maildir and everything the server kept in it, so that a run leaves no
    // memory behind on a tmpfs.
    static bool remove(const QString& maildir);
    QString errorString() const { return error_; }
    QString folder() const { return folder_; }

private:
    bool grow(int count, uid_t uid, gid_t gid);
    bool onlyMessagesHere();
    bool fail(const QString& what);

    QString folder_;
    std::unique_ptr<plsr::test::Maildir> source_;
    std::vector<QByteArray> names_; // of the messages in the folder's cur/, in the order written
    QString error_;
};

} // namespace plsr::bench
