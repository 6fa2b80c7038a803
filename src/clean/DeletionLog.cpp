#include "clean/DeletionLog.h"

#include <QDir>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plsr {
namespace {

#ifndef _WIN32
QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("It is a folder, not a file.");
    if (S_ISFIFO(mode))
        return QStringLiteral("It is a FIFO, not a regular file.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("It is a device, not a regular file.");
    return QStringLiteral("It is not a regular file.");
}
#endif

QString escaped(QString field, const QString& secret) {
    // The console's rule: a secret this short would mask ordinary words and digits.
    if (secret.size() >= 4)
        field.replace(secret, QStringLiteral("*****"));
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString headerDigestText(const MessageIdentity& identity) {
    return identity.headerKnown ? QStringLiteral("%1").arg(identity.headerDigest, 16, 16, QLatin1Char('0'))
                                : QStringLiteral("unknown");
}

QByteArray deletionLogLines(const CleanOutcome& outcome, const QString& account, const QDateTime& at,
                            const QString& secret) {
    // A local time prints without its zone; as an offset from UTC it carries it.
    const QDateTime when = at.toOffsetFromUtc(at.offsetFromUtc());
    const QString head = when.toString(Qt::ISODate) + u'\t' + escaped(account, secret) + u'\t';
    QString text;
    if (outcome.deletedMessages.empty()) {
        if (outcome.removed <= 0)
            return {};
        text = head + QStringLiteral("%1 message(s) deleted\n").arg(outcome.removed);
    }
    for (const MessageSummary& m : outcome.deletedMessages) {
        text += head + escaped(m.uidl, secret) + u'\t' +
                (m.date ? m.date->toString(Qt::ISODate) : QStringLiteral("unknown")) + u'\t' +
                escaped(m.from, secret) + u'\t' + escaped(m.subject, secret) + u'\t' +
                QString::number(m.size) + u'\t' + headerDigestText(m.identity()) + u'\n';
    }
    if (!outcome.emptiedFolder.isEmpty()) {
        const qsizetype count =
            outcome.deletedMessages.empty() ? outcome.removed : qsizetype(outcome.deletedMessages.size());
        text += head + QStringLiteral("%1 message(s) were also removed from %2\n")
                           .arg(QString::number(count), escaped(outcome.emptiedFolder, secret));
    }
    return text.toUtf8();
}

QString deletionLogProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return QStringLiteral("The folder %1 does not exist.")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
#else
    if (info.exists() && !info.isFile())
        return QStringLiteral("It is not a regular file.");
#endif
    return {};
}

bool DeletionLog::open() {
    error_.clear();
#ifdef _WIN32
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    // Said before the open, in plain words: opened without a reader, a FIFO fails with "No such
    // device or address".
    error_ = deletionLogProblem(file_.fileName());
    if (!error_.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(file_.fileName());
    struct stat st {};
    // O_NONBLOCK: what is swapped in between the look and the open must not hold the open either;
    // it is looked at again once open.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = notRegular(st.st_mode);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

bool DeletionLog::append(const QByteArray& lines) {
    if (lines.isEmpty())
        return true;
    // Unbuffered, in one write: what was deleted is on file before the program can fail, and a
    // second clean appending to the same file meanwhile lands before or after these lines.
    return file_.write(lines) == lines.size();
}

} // namespace plsr
