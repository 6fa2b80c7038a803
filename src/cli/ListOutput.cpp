/*
 * Formats the selected messages for --list, either as one tab-separated line each or as a compact
 * JSON array. Both forms pass the sender and subject through shown(), and both take a negative
 * size as not known.
 */
#include "cli/ListOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace plsr::cli {
namespace {

// Tabs and line ends are replaced too, unlike in Console's scrubbing: a subject "a\tb" becomes
// "a?b", so it cannot add a column to listingLine().
QString shown(QString text) {
    for (QChar& ch : text)
        if (ch.unicode() < 0x20 || (ch.unicode() >= 0x7f && ch.unicode() < 0xa0))
            ch = u'?';
    return text;
}

} // namespace

bool listsAsRead(const CommandLine& options) {
    return options.list && !options.json && !options.filter.keepNewest;
}

QString listedDate(const MessageSummary& message) {
    return message.date ? message.date->toString(Qt::ISODate) : QStringLiteral("unknown");
}

QString listingLine(const MessageSummary& message) {
    const QString size = message.size >= 0 ? QString::number(message.size) : QStringLiteral("unknown");
    return QString::number(message.number) + u'\t' + listedDate(message) + u'\t' + size + u'\t' +
           shown(message.from) + u'\t' + shown(message.subject);
}

// The entries of selected are zero-based positions in list, not message numbers, and are not
// range-checked: each must be below list.size().
QByteArray listingJson(const MessageList& list, const std::vector<std::size_t>& selected) {
    QJsonArray array;
    for (const std::size_t i : selected) {
        const MessageSummary& m = list[i];
        array.append(QJsonObject{
            {QStringLiteral("number"), m.number},
            {QStringLiteral("uidl"), shown(m.uidl)},
            {QStringLiteral("date"), m.date ? QJsonValue(listedDate(m)) : QJsonValue()},
            {QStringLiteral("size"), m.size >= 0 ? QJsonValue(m.size) : QJsonValue()},
            {QStringLiteral("from"), shown(m.from)},
            {QStringLiteral("subject"), shown(m.subject)},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace plsr::cli
