#include "platform/net/SocketErrorCodes.h"

#include <cerrno>

namespace plsr::net {

#ifdef _WIN32

int wsaCodeFromNative(int nativeCode) {
    return nativeCode;
}

QString wsaErrorText(int wsaCode) {
    return qt_error_string(wsaCode);
}

#else

namespace {

// Windows Sockets numbers its errors WSABASEERR (10000) plus the 4.3BSD errno of the same cause,
// so each row names the native errno and the BSD number Windows reports for it. Linux numbers
// these errnos differently, which is why the table goes by name, not by value.
struct ErrnoRow {
    int nativeErrno;
    int bsdNumber;
};

constexpr int kWsaBase = 10000;

constexpr ErrnoRow kErrnoRows[] = {
    {EINTR, 4},
    {EBADF, 9},
    {EACCES, 13},
    // Linux refuses a connect that a packet filter blocks with EPERM; Windows says WSAEACCES.
    {EPERM, 13},
    {EFAULT, 14},
    {EINVAL, 22},
    {EMFILE, 24},
    // Windows has no system-wide descriptor table of its own to run out of: WSAEMFILE.
    {ENFILE, 24},
    {EWOULDBLOCK, 35},
    {EAGAIN, 35},
    {EINPROGRESS, 36},
    {EALREADY, 37},
    {ENOTSOCK, 38},
    {EDESTADDRREQ, 39},
    {EMSGSIZE, 40},
    {EPROTOTYPE, 41},
    {ENOPROTOOPT, 42},
    {EPROTONOSUPPORT, 43},
    {ESOCKTNOSUPPORT, 44},
    {EOPNOTSUPP, 45},
    {ENOTSUP, 45},
    {EPFNOSUPPORT, 46},
    {EAFNOSUPPORT, 47},
    {EADDRINUSE, 48},
    {EADDRNOTAVAIL, 49},
    {ENETDOWN, 50},
    {ENETUNREACH, 51},
    {ENETRESET, 52},
    {ECONNABORTED, 53},
    // EPIPE is what a send gets once the connection is gone: the server closed or reset it and
    // the kernel has already taken the reset. Windows reports that very send as WSAECONNABORTED
    // ("An established connection was aborted by the software in your host machine").
    {EPIPE, 53},
    {ECONNRESET, 54},
    {ENOBUFS, 55},
    // Out of kernel memory for the socket: Windows reports the lack of buffer space.
    {ENOMEM, 55},
    {EISCONN, 56},
    {ENOTCONN, 57},
    {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59},
    {ETIMEDOUT, 60},
    {ECONNREFUSED, 61},
    {ELOOP, 62},
    {ENAMETOOLONG, 63},
    {EHOSTDOWN, 64},
    {EHOSTUNREACH, 65},
    {ENOTEMPTY, 66},
    {EUSERS, 68},
    {EDQUOT, 69},
    {ESTALE, 70},
    {EREMOTE, 71},
};

} // namespace

int wsaCodeFromNative(int nativeCode) {
    for (const ErrnoRow& row : kErrnoRows) {
        if (row.nativeErrno == nativeCode)
            return kWsaBase + row.bsdNumber;
    }
    return kUnmappedWsaCode;
}

QString wsaErrorText(int wsaCode) {
    // Where several native codes share a number, the first row names the cause Windows means.
    for (const ErrnoRow& row : kErrnoRows) {
        if (kWsaBase + row.bsdNumber == wsaCode)
            return qt_error_string(row.nativeErrno);
    }
    return QString();
}

#endif

QString nativeErrorText(int nativeCode) {
    return qt_error_string(nativeCode);
}

} // namespace plsr::net
