/*
 * Fills Maildirs with hard links to one shared set of messages, which grows only when a request
 * exceeds what is already written. fill() checks that the shared folder holds nothing foreign,
 * reads the owner from the target's cur/, has grow() write and name what is missing, then links
 * the first names. names_ lasts from one fill to the next in writing order, so a smaller mailbox
 * is a prefix of a larger one. A step that fails leaves its reason in error_ and ends the fill.
 */
#include "MailboxCopies.h"

#include "support/Maildir.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plsr::bench {

namespace {

class Fd {
public:
    explicit Fd(const QByteArray& path) : fd_(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

MailboxCopies::MailboxCopies(QString folder) : folder_(std::move(folder)) {}

// Drops only the folder's own names: a message still linked from a Maildir keeps its data.
MailboxCopies::~MailboxCopies() {
    QDir(folder_).removeRecursively();
}

bool MailboxCopies::fail(const QString& what) {
    error_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool MailboxCopies::grow(int count, uid_t uid, gid_t gid) {
    // The writer is made once and kept, so the uid and gid of the first call hold; those of later
    // calls are not looked at.
    if (!source_) {
        source_ = std::make_unique<plsr::test::Maildir>(folder_, uid, gid);
        if (!source_->create()) {
            error_ = source_->errorString();
            return false;
        }
    }
    const int have = int(names_.size());
    if (count <= have)
        return true;
    if (!source_->addMessages(count - have)) {
        error_ = source_->errorString();
        return false;
    }
    // The new names: what cur/ holds beyond those known, in the order of their numbers, so that
    // a mailbox of N is always the first N written.
    const QByteArray cur = QFile::encodeName(folder_ + QStringLiteral("/cur"));
    DIR* d = ::opendir(cur.constData());
    if (!d)
        return fail(QStringLiteral("cannot read ") + QFile::decodeName(cur));
    std::vector<std::pair<long, QByteArray>> fresh;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray name(e->d_name);
        const qsizetype m = name.indexOf(".M");
        const long number = m < 0 ? 0 : std::strtol(name.constData() + m + 2, nullptr, 10);
        // With 1,000 names known and 3,000 asked for, numbers 1,001 to 3,000 pass. A name without
        // ".M" counts as 0 and is left out.
        if (number > have)
            fresh.emplace_back(number, name);
    }
    ::closedir(d);
    std::sort(fresh.begin(), fresh.end());
    for (auto& [number, name] : fresh)
        names_.push_back(std::move(name));
    if (int(names_.size()) != count) {
        error_ = QStringLiteral("%1 messages written, %2 found").arg(count).arg(names_.size());
        return false;
    }
    return true;
}

bool MailboxCopies::onlyMessagesHere() {
    // A server that took the folder for a mailbox would have left its index and uid list beside
    // cur/: every copy would then start from what an earlier client did.
    const QStringList here =
        QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Empty is the state before the first grow(). entryList() sorts by name, so comparing with one
    // fixed order is enough.
    if (here.isEmpty() ||
        here == QStringList{QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp")})
        return true;
    error_ = QStringLiteral("%1 holds more than messages: %2").arg(folder_, here.join(QStringLiteral(", ")));
    return false;
}

bool MailboxCopies::fill(const QString& maildir, int count) {
    if (!onlyMessagesHere())
        return false;
    const QByteArray to = QFile::encodeName(maildir + QStringLiteral("/cur"));
    struct stat owner {};
    if (::stat(to.constData(), &owner) != 0)
        return fail(QStringLiteral("cannot find ") + QFile::decodeName(to));
    if (!grow(count, owner.st_uid, owner.st_gid))
        return false;
    const Fd from(QFile::encodeName(folder_ + QStringLiteral("/cur")));
    const Fd into(to);
    if (from.get() < 0 || into.get() < 0)
        return fail(QStringLiteral("cannot open ") + folder_ + QStringLiteral(" or ") + maildir);
    // After grow() succeeds, names_ holds at least count entries. linkat() refuses a name the
    // target already has, so a Maildir still holding these messages cannot be filled again; links
    // made before a failure stay.
    for (int i = 0; i < count; ++i) {
        const char* name = names_[size_t(i)].constData();
        if (::linkat(from.get(), name, into.get(), name, 0) != 0)
            return fail(QStringLiteral("cannot link %1 into %2").arg(QString::fromLocal8Bit(name), maildir));
    }
    return true;
}

bool MailboxCopies::remove(const QString& maildir) {
    return QDir(maildir).removeRecursively();
}

} // namespace plsr::bench
