#pragma once
// The standard dotted-decimal conversion of Berkeley and Windows Sockets (inet_addr): "a.b.c.d",
// and the shorter forms "a.b.c" (c fills 16 bits), "a.b" (b fills 24 bits) and "a" (32 bits);
// each part decimal, octal with a leading 0, or hexadecimal after "0x"/"0X". Nothing may follow
// the last part.
// The start of a clean never hands over a hex part (a host with a letter in it is a name), but
// the socket component's Address takes a numeric address by this standard conversion, whoever
// sets it, and the standard conversion reads "0x7f.1" as 127.0.0.1: hex stays.

#include <QString>
#include <optional>

namespace plsr::net {

// The IPv4 address in host byte order, or nothing when the text is not an address. Like
// inet_addr, which cannot tell 255.255.255.255 from its failure value, that address counts as
// no address.
std::optional<quint32> parseDottedAddress(const QString& text);

} // namespace plsr::net
