#pragma once
// A name server of the tests' own on a loopback address, answering SRV questions from a table:
// the real lookup (QDnsLookup, the system's resolver library) is asked, and no question leaves
// the machine. Qt 6.4 asks a given name server on port 53 only, so the server takes port 53 of an
// address of 127.0.0.0/8 that no other test uses at the time; where port 53 cannot be had (not
// root), listen() fails and the test says so.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

namespace plsr::test {

struct DnsSrv {
    QString target;
    quint16 port = 0;
    quint16 priority = 0;
    quint16 weight = 0;
};

class LoopbackDns : public QObject {
public:
    // name (lower case, no final dot) -> its SRV records; a name not in the table does not exist.
    explicit LoopbackDns(QHash<QString, QList<DnsSrv>> records) : records_(std::move(records)) {}

    bool listen();
    QHostAddress address() const { return socket_.localAddress(); }
    QString errorString() const { return error_; }
    // The names asked for, in order.
    QStringList asked;

private:
    void answer();

    QHash<QString, QList<DnsSrv>> records_;
    QUdpSocket socket_;
    QString error_;
};

} // namespace plsr::test
