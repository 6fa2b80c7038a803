#pragma once
// Folder names as IMAP writes them, in modified UTF-7 (RFC 3501, 5.1.3): printable ASCII stands
// for itself but "&", written "&-"; any other run of characters is "&", their UTF-16 in base64
// with "," for "/" and no padding, then "-". "[Gmail]/Papierkorb" is itself, "Entwürfe" is
// "Entw&APw-rfe". A name read from the server is kept as its bytes to be sent back exactly, and
// shown decoded.

#include <QByteArray>
#include <QString>
#include <optional>

namespace plsr {

// The name as the server expects it: printable ASCII only, so always a safe quoted string.
QByteArray imapMailboxEncoded(const QString& name);

// The name a server sent, decoded; none where it is not modified UTF-7 as an encoder writes it:
// a byte outside printable ASCII, a shift not ended by "-", a character outside the base64
// alphabet, bits left over, half a surrogate pair, printable ASCII or an empty run inside a
// shift, or two shifts side by side.
std::optional<QString> imapMailboxDecoded(const QByteArray& encoded);

// For the status line and the boxes: decoded, or else the bytes themselves with every character
// that is not printable ASCII shown as U+FFFD.
QString imapMailboxShown(const QByteArray& encoded);

} // namespace plsr
