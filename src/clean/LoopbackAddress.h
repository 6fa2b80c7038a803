#pragma once
// Whether the peer of a connection is this computer: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped
// into IPv6, in the text form the socket gives (CleanConnection::remoteAddress). A login in plain
// text goes no further than the machine itself there, as through an SSH tunnel.

#include <QString>

namespace plsr {

bool isLoopbackAddress(const QString& address);

} // namespace plsr
