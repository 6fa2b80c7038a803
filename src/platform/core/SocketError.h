#pragma once
// ESocketError: every failure of the socket component. Its text takes one of two forms, both
// with the Windows Sockets error number in decimal, because the failure handler recognises the
// errors worth a message by those numbers:
//   "Windows socket error: <system text> (<number>), on API '<call>'"  a call that failed at once
//   "Asynchronous socket error <number>"                             an error found later
// Other texts carry no number ("Can't change value while socket is active"). A failure to
// secure the connection is told apart by its kind, not by its text, and keeps the TLS library's
// reason. Beside the text a failure keeps its number and the system's words for it, so that the
// user can be told more than a number, and it says when a host name was not found, which the
// number alone (10049, as for an address that is none) cannot tell.

#include <QString>
#include <stdexcept>

namespace plsr {

// Windows Sockets numbers for the causes this program tells apart.
namespace wsa {
inline constexpr int Fault = 10014;               // WSAEFAULT
inline constexpr int InvalidArgument = 10022;     // WSAEINVAL
inline constexpr int WouldBlock = 10035;          // WSAEWOULDBLOCK
inline constexpr int NotConnected = 10057;        // WSAENOTCONN
inline constexpr int AddressInUse = 10048;        // WSAEADDRINUSE
inline constexpr int AddressNotAvailable = 10049; // WSAEADDRNOTAVAIL
inline constexpr int NetworkDown = 10050;         // WSAENETDOWN
inline constexpr int NetworkUnreachable = 10051;  // WSAENETUNREACH
inline constexpr int ConnectionAborted = 10053;   // WSAECONNABORTED
inline constexpr int ConnectionReset = 10054;     // WSAECONNRESET
inline constexpr int NoBufferSpace = 10055;       // WSAENOBUFS
inline constexpr int TimedOut = 10060;            // WSAETIMEDOUT
inline constexpr int ConnectionRefused = 10061;   // WSAECONNREFUSED
inline constexpr int HostDown = 10064;            // WSAEHOSTDOWN
inline constexpr int HostUnreachable = 10065;     // WSAEHOSTUNREACH
} // namespace wsa

// Why securing a connection failed, for the failures of that kind.
enum class SecureFailure {
    None,            // not a failure to secure the connection
    Untrusted,       // the server's certificate did not check out (issuer, dates, host name, ...)
    HandshakeFailed, // any other failure of the handshake (no TLS on the other side, no common version, ...)
};

class ESocketError : public std::runtime_error {
public:
    explicit ESocketError(const QString& message);

    // "Windows socket error: <text> (<code>), on API '<api>'"
    static ESocketError fromCall(int wsaCode, const QString& systemText, const QString& api);
    // "Asynchronous socket error <code>"; the system's text, when known, is kept beside it.
    static ESocketError asynchronous(int wsaCode, const QString& systemText = QString());
    // Raised when Host, Address or Port would change while the connection is active.
    static ESocketError activeChange();
    // The connection could not be secured; `reason` is the TLS library's own text.
    static ESocketError notSecured(SecureFailure kind, const QString& reason);

    // The same failure, now known to come from the name `host`, which a lookup did not find.
    ESocketError hostNotFound(const QString& host) const;
    // The same failure with the system's words for its number, where it had none yet.
    ESocketError explained(const QString& systemText) const;

    const QString& message() const { return message_; }
    // The Windows Sockets number; 0 for the texts that carry none.
    int code() const { return code_; }
    // The system's words for the number; empty when they are not known.
    const QString& systemText() const { return systemText_; }
    // The host name that was not found; empty for every other failure.
    const QString& unresolvedHost() const { return unresolvedHost_; }
    SecureFailure secureFailure() const { return secure_; }
    const QString& reason() const { return reason_; }

private:
    QString message_;
    int code_ = 0;
    QString systemText_;
    QString unresolvedHost_;
    SecureFailure secure_ = SecureFailure::None;
    QString reason_;
};

} // namespace plsr
