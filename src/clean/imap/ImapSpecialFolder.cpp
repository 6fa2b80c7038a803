/*
 * Chooses the LIST command by the server's capabilities, picks the folder with a wanted attribute
 * out of a LIST response, and compares folder names by their bytes.
 */
#include "clean/imap/ImapSpecialFolder.h"

#include "clean/imap/ImapMailboxName.h"

#include <algorithm>

namespace plsr {

QByteArray imapSpecialUseList(const QByteArrayList& capabilities) {
    const auto listed = [&capabilities](QByteArrayView name) {
        return std::any_of(capabilities.cbegin(), capabilities.cend(),
                           [name](const QByteArray& c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
    };
    if (listed("SPECIAL-USE") && listed("LIST-EXTENDED"))
        return "LIST (SPECIAL-USE) \"\" \"*\"";
    return "LIST \"\" \"*\"";
}

std::optional<QByteArray> imapSpecialFolder(const ImapResponse& list, QByteArrayView attribute) {
    // (\HasNoChildren \Trash) "/" "[Gmail]/Bin"
    if (list.data.size() < 3 || list.data[0].kind != ImapValue::Kind::List || !list.data[2].isText())
        return std::nullopt;
    const std::vector<ImapValue>& flags = list.data[0].items;
    const bool named = std::any_of(flags.cbegin(), flags.cend(),
                                   [attribute](const ImapValue& f) { return f.isAtom(attribute); });
    // Decoding serves only as a test; what is returned are the bytes as sent.
    if (!named || !imapMailboxDecoded(list.data[2].text))
        return std::nullopt;
    return list.data[2].text;
}

bool imapSameMailbox(const QByteArray& a, const QByteArray& b) {
    // If only b is INBOX, the exact comparison below fails too, so the order of the arguments does
    // not matter.
    if (a.compare("INBOX", Qt::CaseInsensitive) == 0)
        return b.compare("INBOX", Qt::CaseInsensitive) == 0;
    return a == b;
}

} // namespace plsr
