#pragma once
// The few socket calls the component makes itself: the connection is made here, so that a
// failure keeps its real cause (Qt's own socket folds several causes into one error), and a
// background close shuts the sending side. POSIX, with a Winsock branch. Every call is
// non-blocking; a failure comes back as the native error code (errno, or the WSAGetLastError()
// number on Windows), 0 meaning success.

#include <QHostAddress>
#include <QtGlobal>

namespace plsr::net::native {

using Handle = qintptr;
inline constexpr Handle kNoHandle = -1;

// The result of a call that moves bytes or starts something: value on success, else error.
struct Result {
    qint64 value = 0;
    int error = 0;
    bool failed() const { return error != 0; }
};

// A non-blocking TCP socket for the address family of `forAddress`; value is the handle.
Result openStream(const QHostAddress& forAddress);
// Starts the connection. error is 0 when connected at once; see connectInProgress().
Result startConnect(Handle socket, const QHostAddress& address, quint16 port);
// The outcome of a connection attempt that was in progress: 0 or the native error (SO_ERROR).
int connectOutcome(Handle socket);
// A second handle on the same connection, which keeps it open until both are closed; kNoHandle
// when the system gives none.
Handle duplicate(Handle socket);
// Whether the connection ended with a reset rather than the server's orderly close. Asked of a
// handle whose connection has ended; false where the system cannot tell.
bool endedWithReset(Handle socket);
// Sends FIN after whatever the kernel still holds.
void shutdownSending(Handle socket);
void close(Handle socket);

bool connectInProgress(int error);
// The native code for "cannot assign requested address" (EADDRNOTAVAIL, WSAEADDRNOTAVAIL).
int addressNotAvailable();

} // namespace plsr::net::native
