/*
 * Builds a mailbox straight on disk: create() makes the directories, and the add methods put files
 * into cur/ whose names state both sizes. They need create() first, or directories that exist
 * already. written_ ties them together: it numbers the next message and its file name, and moves
 * on only when a file or link has been made. Failures return false and leave the reason in error_.
 */
#include "support/Maildir.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plsr::test {

namespace {

// The number is padded so that every message has the same size up to this many messages.
constexpr int kNumberWidth = 7;
constexpr int kMaxMessages = 9999999;

// LF line ends, as a Maildir keeps them; the server turns them into CR LF on the wire.
QByteArray messageText(int number) {
    return "From: Pelsaran tests <tests@localhost>\n"
           "To: mailbox@localhost\n"
           "Subject: Test message " +
           QByteArray::number(number).rightJustified(kNumberWidth, '0') +
           "\n"
           "\n"
           "Written by the tests, to be deleted by them.\n";
}

// Each LF counts twice, so the text must hold no CR of its own: "a\nb\n" is 4 bytes on disk and 6
// on the wire.
qint64 sizeWithCrLf(const QByteArray& text) {
    return text.size() + text.count('\n');
}

// Without root a process may not hand its files to another user, and what root makes is uid 0's
// already.
bool mayGiveAway(uid_t uid) {
    return ::geteuid() == 0 && uid != 0;
}

int countFiles(const QByteArray& dir) {
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    ::closedir(d);
    return n;
}

} // namespace

Maildir::Maildir(const QString& path, uid_t uid, gid_t gid) : path_(path), uid_(uid), gid_(gid) {}

qint64 Maildir::messageSize() {
    return sizeWithCrLf(messageText(1));
}

// Reads errno, so it has to run before close() or another call can change it; its false is for the
// caller to return.
bool Maildir::fail(const QString& what) {
    error_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool Maildir::giveAway(int fd, const QByteArray& name) {
    if (!mayGiveAway(uid_) || ::fchown(fd, uid_, gid_) == 0)
        return true;
    return fail(QStringLiteral("cannot give %1 to uid %2").arg(QFile::decodeName(name)).arg(uid_));
}

bool Maildir::create() {
    for (const QString& dir : {path_, path_ + QStringLiteral("/cur"), path_ + QStringLiteral("/new"),
                               path_ + QStringLiteral("/tmp")}) {
        const QByteArray name = QFile::encodeName(dir);
        // The parent comes first in the list, as mkdir() makes one level only. A directory that
        // exists is fine; a plain file of that name passes here but fails at O_DIRECTORY below.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create ") + dir);
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return fail(QStringLiteral("cannot open ") + dir);
        const bool given = giveAway(fd, name);
        ::close(fd);
        if (!given)
            return false;
    }
    return true;
}

bool Maildir::addMessages(int count) {
    // Subtracting avoids the sum written_ + count, which could overflow an int.
    if (count < 0 || count > kMaxMessages - written_) {
        error_ = QStringLiteral("a Maildir here holds at most %1 messages").arg(kMaxMessages);
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!write(messageText(written_ + 1)))
            return false;
    return true;
}

bool Maildir::addMessage(const QByteArray& text) {
    return write(text);
}

QByteArray Maildir::nameFor(const QByteArray& text, int number) const {
    // Unique names: a time, the message's own number and our process, as Maildir asks.
    const QByteArray prefix =
        QFile::encodeName(path_) + "/cur/" + QByteArray::number(qint64(::time(nullptr)));
    const QByteArray process = "P" + QByteArray::number(::getpid()) + ".plsr";
    // A text of 190 bytes with 8 line ends gets S=190,W=198; nothing after ":2," means no flags.
    return prefix + ".M" + QByteArray::number(number) + process + ",S=" + QByteArray::number(text.size()) +
           ",W=" + QByteArray::number(sizeWithCrLf(text)) + ":2,";
}

bool Maildir::addLinkedMessages(int count) {
    if (count <= 0)
        return count == 0;
    if (count > kMaxMessages - written_) {
        error_ = QStringLiteral("a Maildir here holds at most %1 messages").arg(kMaxMessages);
        return false;
    }
    // A file system allows a file so many names (ext4: 65,000): a new file now and then.
    constexpr int kNamesAFile = 50000;
    const QByteArray text = messageText(written_ + 1);
    QByteArray first;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = nameFor(text, written_ + 1);
        // For 120,000 messages a new file is written at i = 0, 50,000 and 100,000, and the rest
        // are links to the latest one. Links share the file's owner, so only writeAs() has to give
        // it away. writeAs() counts its own message; the links are counted below.
        if (i % kNamesAFile == 0) {
            first = name;
            if (!writeAs(text, first))
                return false;
            continue;
        }
        if (::link(first.constData(), name.constData()) != 0)
            return fail(QStringLiteral("cannot link ") + QFile::decodeName(name));
        ++written_;
    }
    return true;
}

bool Maildir::write(const QByteArray& text) {
    return writeAs(text, nameFor(text, written_ + 1));
}

bool Maildir::writeAs(const QByteArray& text, const QByteArray& name) {
    // O_EXCL makes a name that is taken an error rather than an overwritten message.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot create ") + QFile::decodeName(name));
    const ssize_t wrote = ::write(fd, text.constData(), size_t(text.size()));
    bool ok = wrote == text.size();
    if (!ok)
        fail(QStringLiteral("cannot write ") + QFile::decodeName(name));
    ok = ok && giveAway(fd, name);
    ::close(fd);
    if (!ok)
        return false;
    ++written_;
    return true;
}

int Maildir::messageCount() const {
    const QByteArray base = QFile::encodeName(path_);
    const int cur = countFiles(base + "/cur");
    const int fresh = countFiles(base + "/new");
    // One unreadable directory makes the whole count -1, so that half a count is not taken for the
    // mailbox.
    return cur < 0 || fresh < 0 ? -1 : cur + fresh;
}

} // namespace plsr::test
