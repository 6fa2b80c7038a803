#include "clean/DeletionLog.h"

namespace plsr {
namespace {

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
        return text.toUtf8();
    }
    for (const MessageSummary& m : outcome.deletedMessages) {
        text += head + escaped(m.uidl, secret) + u'\t' +
                (m.date ? m.date->toString(Qt::ISODate) : QStringLiteral("unknown")) + u'\t' +
                escaped(m.from, secret) + u'\t' + escaped(m.subject, secret) + u'\t' +
                QString::number(m.size) + u'\t' + headerDigestText(m.identity()) + u'\n';
    }
    return text.toUtf8();
}

bool DeletionLog::open() {
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool DeletionLog::append(const QByteArray& lines) {
    if (lines.isEmpty())
        return true;
    // Unbuffered, in one write: what was deleted is on file before the program can fail, and a
    // second clean appending to the same file meanwhile lands before or after these lines.
    return file_.write(lines) == lines.size();
}

} // namespace plsr
