/*
 * Turns the data of one FETCH into a row for the list, and converts between a UID and the text id
 * kept for it. imapFetchRow stores the id that imapMessageId builds. imapUidOf takes such an id
 * apart again and accepts it only under the same UIDVALIDITY.
 */
#include "clean/imap/ImapFetchRow.h"

#include "clean/HeaderFields.h"

namespace plsr {

QString imapMessageId(quint32 uidValidity, quint32 uid) {
    return QString::number(uidValidity) + u'.' + QString::number(uid);
}

std::optional<quint32> imapUidOf(const QString& id, quint32 uidValidity) {
    const qsizetype dot = id.indexOf(u'.');
    // indexOf gives -1 without a dot and 0 for a leading one: neither leaves a UIDVALIDITY to
    // compare.
    if (dot <= 0)
        return std::nullopt;
    bool okValidity = false;
    bool okUid = false;
    // Both parts are read at 64 bits and checked before narrowing: "7.4294967297" fails the range
    // check, where a bare cast would make it UID 1.
    const qulonglong validity = id.left(dot).toULongLong(&okValidity);
    const qulonglong uid = id.mid(dot + 1).toULongLong(&okUid);
    if (!okValidity || !okUid || validity != uidValidity || uid == 0 || uid > 0xffffffffULL)
        return std::nullopt;
    return quint32(uid);
}

std::optional<ImapFetched> imapFetchRow(const ImapResponse& fetch, quint32 uidValidity) {
    if (fetch.data.size() != 1 || fetch.data[0].kind != ImapValue::Kind::List)
        return std::nullopt;
    const std::vector<ImapValue>& items = fetch.data[0].items;
    ImapFetched out;
    // Names and values alternate, in whatever order they come; unknown pairs are skipped, and a
    // last name without a value is never read.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const ImapValue& name = items[i];
        const ImapValue& value = items[i + 1];
        if (name.isAtom("UID") && value.kind == ImapValue::Kind::Number && value.number > 0 &&
            value.number <= 0xffffffffULL) {
            out.uid = quint32(value.number);
        } else if (name.isAtom("RFC822.SIZE") && value.kind == ImapValue::Kind::Number &&
                   value.number <= quint64(std::numeric_limits<qint64>::max())) {
            out.row.size = qint64(value.number);
        } else if (name.kind == ImapValue::Kind::Atom &&
                   name.text.toUpper().startsWith("BODY[HEADER.FIELDS") &&
                   value.kind == ImapValue::Kind::String) {
            HeaderFields fields;
            for (QByteArrayView line : value.text.split('\n')) {
                // Splitting at LF leaves the CR of each CR LF on the line.
                if (line.endsWith('\r'))
                    line.chop(1);
                fields.addLine(line);
            }
            fields.fill(out.row);
            out.row.headerRead = true;
        }
    }
    // Only a UID above 0 is stored above, so 0 still means that none came.
    if (out.uid == 0)
        return std::nullopt;
    out.row.uidl = imapMessageId(uidValidity, out.uid);
    return out;
}

} // namespace plsr
