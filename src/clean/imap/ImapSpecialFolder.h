#pragma once
// Finding a special-use folder (RFC 6154) by its attribute, since its name is the server's own
// and localised ("[Gmail]/Bin", "[Gmail]/Corbeille", "[Gmail]/Papierkorb"). Gmail's Trash is the
// only one a clean needs: elsewhere an expunge deletes where the message is. A clean of the Trash
// itself expunges there at once, as a move to where the message is would be refused.

#include "clean/imap/ImapResponse.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace plsr {

// The LIST command (without its tag) that names the special-use folders: only those where the
// server can select them (SPECIAL-USE with LIST-EXTENDED), else every folder with its attributes.
QByteArray imapSpecialUseList(const QByteArrayList& capabilities);

// The name, as the server's bytes, of the folder a LIST response gives with `attribute`
// ("\\Trash"); none for another folder, or a name that is not modified UTF-7 and so could not be
// sent back as a plain quoted string.
std::optional<QByteArray> imapSpecialFolder(const ImapResponse& list, QByteArrayView attribute);

// Whether two names, as sent, name the same folder: INBOX in any letter case, any other exactly.
bool imapSameMailbox(const QByteArray& a, const QByteArray& b);

} // namespace plsr
