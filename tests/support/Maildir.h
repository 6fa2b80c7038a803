#pragma once
// One user's Maildir, filled the way Dovecot can count without reading: every file name carries
// the message's size on disk (S=) and its size with CR LF line ends (W=), which is what STAT and
// LIST report. A hundred thousand messages are written in seconds.

#include <QString>
#include <sys/types.h>

namespace plsr::test {

class Maildir {
public:
    // Files are made owned by uid:gid when the process may give them away (it runs as root).
    Maildir(const QString& path, uid_t uid, gid_t gid);

    // Makes cur/, new/ and tmp/. False, with errorString(), when it cannot.
    bool create();
    // Adds count messages to cur/, numbered on from those written before through this object.
    bool addMessages(int count);
    // Adds count messages that are one file under count names (hard links): the same text,
    // Subject and size in each, written once, so that a mailbox of 100,000 takes a second.
    bool addLinkedMessages(int count);
    // Adds one message of the given text (LF line ends), its size what it is.
    bool addMessage(const QByteArray& text);
    // Files in new/ and cur/: the messages the server has not removed. -1 when unreadable.
    int messageCount() const;

    QString path() const { return path_; }
    QString errorString() const { return error_; }

    // Every message has the same size, so that a test can tell what STAT must answer.
    static qint64 messageSize();

private:
    bool fail(const QString& what);
    bool giveAway(int fd, const QByteArray& name);
    bool write(const QByteArray& text);
    bool writeAs(const QByteArray& text, const QByteArray& name);
    QByteArray nameFor(const QByteArray& text, int number) const;

    QString path_;
    uid_t uid_;
    gid_t gid_;
    int written_ = 0;
    QString error_;
};

} // namespace plsr::test
