#pragma once
// The failure handler tells socket errors apart by their Windows Sockets numbers, so every native
// error code is translated to the number Windows would have reported for the same cause.

#include <QString>

namespace plsr::net {

// The Windows Sockets number for a native error code (errno here, WSAGetLastError() on Windows,
// where it is the number already). Codes with no Windows counterpart give WSASYSCALLFAILURE.
int wsaCodeFromNative(int nativeCode);

// The system's own text for a native error code, for the "Windows socket error: <text> ..." form.
QString nativeErrorText(int nativeCode);

// The system's own text for the cause a Windows Sockets number stands for; empty for a number
// that no native code maps to.
QString wsaErrorText(int wsaCode);

// Reported for native codes that Windows Sockets has no number for.
inline constexpr int kUnmappedWsaCode = 10107; // WSASYSCALLFAILURE

} // namespace plsr::net
