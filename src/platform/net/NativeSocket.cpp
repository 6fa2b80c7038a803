/*
 * Wraps the system calls that make and end a TCP connection, with Winsock and POSIX branches
 * behind the same functions. openStream() gives a non-blocking handle, startConnect() begins the
 * attempt on it, and connectOutcome() tells how a pending attempt ended. Nothing is kept between
 * calls except the one-time Winsock start, so closing each handle is left to the caller.
 */
#include "platform/net/NativeSocket.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace plsr::net::native {

namespace {

#ifdef _WIN32
using SocketLength = int;

int lastError() {
    return WSAGetLastError();
}
SOCKET raw(Handle socket) {
    return static_cast<SOCKET>(socket);
}

// Qt Network starts Winsock only for its own sockets; ours may come first.
void ensureWinsock() {
    // The static's initializer runs once per process, so later calls cost nothing.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using SocketLength = socklen_t;

int lastError() {
    return errno;
}
int raw(Handle socket) {
    return static_cast<int>(socket);
}
void ensureWinsock() {}
#endif

// The socket address of a QHostAddress, IPv4 or IPv6.
struct SocketAddress {
    // Large enough and suitably aligned for either family; length records how much of it is in
    // use.
    sockaddr_storage storage{};
    SocketLength length = 0;

    SocketAddress(const QHostAddress& address, quint16 port) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            sockaddr_in6 in6{};
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
            bool numeric = false;
            // Only a numeric scope is taken over: "3" sets the id to 3, while an interface name
            // leaves it 0.
            const uint scope = address.scopeId().toUInt(&numeric);
            if (numeric)
                in6.sin6_scope_id = scope;
            std::memcpy(&storage, &in6, sizeof in6);
            length = sizeof in6;
        } else {
            sockaddr_in in4{};
            in4.sin_family = AF_INET;
            in4.sin_port = htons(port);
            in4.sin_addr.s_addr = htonl(address.toIPv4Address());
            std::memcpy(&storage, &in4, sizeof in4);
            length = sizeof in4;
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Must directly follow the failing call, because another system call may replace the error code.
Result failure() {
    return Result{-1, lastError()};
}

} // namespace

Result openStream(const QHostAddress& forAddress) {
    ensureWinsock();
    const int family = forAddress.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
#ifdef _WIN32
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return failure();
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // Taken before the socket is closed, since closing could overwrite the error being
        // reported.
        const Result result = failure();
        ::closesocket(s);
        return result;
    }
    return Result{static_cast<qint64>(s), 0};
#else
    int type = SOCK_STREAM;
#ifdef SOCK_NONBLOCK
    // Setting both flags at creation leaves no moment in which a program started by another thread
    // could inherit the descriptor.
    type |= SOCK_NONBLOCK | SOCK_CLOEXEC;
#endif
    const int s = ::socket(family, type, IPPROTO_TCP);
    if (s < 0)
        return failure();
#ifndef SOCK_NONBLOCK
    if (::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) != 0 || ::fcntl(s, F_SETFD, FD_CLOEXEC) != 0) {
        const Result result = failure();
        ::close(s);
        return result;
    }
#endif
#ifdef SO_NOSIGPIPE
    // Sending on a broken connection then returns EPIPE instead of raising SIGPIPE, which by
    // default ends the process.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return Result{s, 0};
#endif
}

Result startConnect(Handle socket, const QHostAddress& address, quint16 port) {
    const SocketAddress target(address, port);
    // On a non-blocking socket the usual result is an "in progress" code, returned through
    // failure() like a real error. The caller has to ask connectInProgress() before giving up.
    if (::connect(raw(socket), target.get(), target.length) == 0)
        return Result{};
    return failure();
}

// Reading SO_ERROR also clears it, so the outcome should be fetched once and kept. If the query
// itself fails, that error is returned as the outcome.
int connectOutcome(Handle socket) {
    int error = 0;
    SocketLength length = sizeof error;
    if (::getsockopt(raw(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return lastError();
    return error;
}

Handle duplicate(Handle socket) {
#ifdef _WIN32
    (void)socket;
    return kNoHandle;
#else
    // The copy refers to the same open socket, so it is non-blocking too, but it needs its own
    // close(). The close-on-exec flag is not shared between descriptors and is therefore requested
    // here.
    const int copy = ::fcntl(raw(socket), F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? kNoHandle : copy;
#endif
}

bool endedWithReset(Handle socket) {
#if defined(__linux__)
    // A reset takes the connection straight to CLOSED; the server's FIN leaves it in CLOSE_WAIT.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(raw(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
#else
    (void)socket;
    return false;
#endif
}

void shutdownSending(Handle socket) {
#ifdef _WIN32
    ::shutdown(raw(socket), SD_SEND);
#else
    ::shutdown(raw(socket), SHUT_WR);
#endif
}

void close(Handle socket) {
#ifdef _WIN32
    ::closesocket(raw(socket));
#else
    ::close(raw(socket));
#endif
}

bool connectInProgress(int error) {
#ifdef _WIN32
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
#else
    // An interrupted connect goes on in the background, as POSIX says.
    return error == EINPROGRESS || error == EINTR;
#endif
}

int addressNotAvailable() {
#ifdef _WIN32
    return WSAEADDRNOTAVAIL;
#else
    return EADDRNOTAVAIL;
#endif
}

} // namespace plsr::net::native
