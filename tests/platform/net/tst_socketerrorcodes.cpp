// The failure handler picks its message by the Windows Sockets number in the failure's text, so
// each native cause must come out as the number Windows gives the same cause.

#include "platform/core/SocketError.h"
#include "platform/net/SocketErrorCodes.h"

#include <QTest>
#include <cerrno>

using namespace plsr;

class TestSocketErrorCodes : public QObject {
    Q_OBJECT
private slots:
    void wsaNumber_data();
    void wsaNumber();
    void callFailureText();
    void textOfANumber_data();
    void textOfANumber();
};

void TestSocketErrorCodes::wsaNumber_data() {
    QTest::addColumn<int>("nativeErrno");
    QTest::addColumn<int>("wsaCode");
    // The four with a message of their own.
    QTest::newRow("address not available") << EADDRNOTAVAIL << wsa::AddressNotAvailable;
    QTest::newRow("refused") << ECONNREFUSED << wsa::ConnectionRefused;
    QTest::newRow("bad address") << EFAULT << wsa::Fault;
    QTest::newRow("host unreachable") << EHOSTUNREACH << wsa::HostUnreachable;
    // The rest that a connection meets.
    QTest::newRow("network unreachable") << ENETUNREACH << wsa::NetworkUnreachable;
    QTest::newRow("reset") << ECONNRESET << wsa::ConnectionReset;
    QTest::newRow("aborted") << ECONNABORTED << wsa::ConnectionAborted;
    QTest::newRow("broken pipe is an aborted connection") << EPIPE << wsa::ConnectionAborted;
    QTest::newRow("timed out") << ETIMEDOUT << wsa::TimedOut;
    QTest::newRow("network down") << ENETDOWN << wsa::NetworkDown;
    QTest::newRow("address in use") << EADDRINUSE << wsa::AddressInUse;
    QTest::newRow("no buffer space") << ENOBUFS << wsa::NoBufferSpace;
    QTest::newRow("out of memory is no buffer space") << ENOMEM << wsa::NoBufferSpace;
    QTest::newRow("host down") << EHOSTDOWN << wsa::HostDown;
    QTest::newRow("would block") << EWOULDBLOCK << wsa::WouldBlock;
    QTest::newRow("again is would block") << EAGAIN << wsa::WouldBlock;
    QTest::newRow("invalid argument") << EINVAL << wsa::InvalidArgument;
    QTest::newRow("not connected") << ENOTCONN << wsa::NotConnected;
    // Windows numbers the rest after BSD, whose errno values Linux does not share.
    QTest::newRow("in progress") << EINPROGRESS << 10036;
    QTest::newRow("access denied") << EACCES << 10013;
    QTest::newRow("blocked by a filter is access denied") << EPERM << 10013;
    QTest::newRow("too many open files") << EMFILE << 10024;
    QTest::newRow("system table full") << ENFILE << 10024;
    QTest::newRow("network reset") << ENETRESET << 10052;
    QTest::newRow("shut down") << ESHUTDOWN << 10058;
    QTest::newRow("address family") << EAFNOSUPPORT << 10047;
    // No Windows counterpart: a number that none of the messages is chosen by.
    QTest::newRow("input/output error") << EIO << net::kUnmappedWsaCode;
    QTest::newRow("no error at all") << 0 << net::kUnmappedWsaCode;
}

void TestSocketErrorCodes::wsaNumber() {
    QFETCH(int, nativeErrno);
    QFETCH(int, wsaCode);
    QCOMPARE(net::wsaCodeFromNative(nativeErrno), wsaCode);
}

void TestSocketErrorCodes::callFailureText() {
    const ESocketError refused = ESocketError::fromCall(net::wsaCodeFromNative(ECONNREFUSED),
                                                        net::nativeErrorText(ECONNREFUSED), "connect");
    QCOMPARE(refused.message(), "Windows socket error: Connection refused (10061), on API 'connect'");
    QCOMPARE(net::nativeErrorText(EADDRNOTAVAIL), "Cannot assign requested address");
}

void TestSocketErrorCodes::textOfANumber_data() {
    // A failure found later carries only its number; the user is told the system's words for the
    // cause Windows means by it.
    QTest::addColumn<int>("wsaCode");
    QTest::addColumn<int>("nativeErrno"); // 0: no words
    QTest::newRow("network unreachable") << wsa::NetworkUnreachable << ENETUNREACH;
    QTest::newRow("timed out") << wsa::TimedOut << ETIMEDOUT;
    QTest::newRow("reset") << wsa::ConnectionReset << ECONNRESET;
    // Two causes share these numbers: the words are those of the cause the number is named for.
    QTest::newRow("aborted, not a broken pipe") << wsa::ConnectionAborted << ECONNABORTED;
    QTest::newRow("access denied, not a filter") << 10013 << EACCES;
    QTest::newRow("no buffer space, not out of memory") << wsa::NoBufferSpace << ENOBUFS;
    QTest::newRow("no native counterpart") << net::kUnmappedWsaCode << 0;
    QTest::newRow("not a socket error") << 42 << 0;
}

void TestSocketErrorCodes::textOfANumber() {
    QFETCH(int, wsaCode);
    QFETCH(int, nativeErrno);
    QCOMPARE(net::wsaErrorText(wsaCode), nativeErrno == 0 ? QString() : net::nativeErrorText(nativeErrno));
}

QTEST_GUILESS_MAIN(TestSocketErrorCodes)
#include "tst_socketerrorcodes.moc"
