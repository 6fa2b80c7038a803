/*
 * Plays a small DNS server over UDP: listen() takes a loopback address and hooks answer() to the
 * socket, and answer() replies to the waiting queries from records_, one datagram each. Queries it
 * cannot parse get no reply. The helpers write and read the big-endian numbers and length-prefixed
 * names of DNS. An event loop has to run, since answering hangs on readyRead.
 */
#include "support/LoopbackDns.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QtEndian>

namespace plsr::test {
namespace {

constexpr quint16 kSrv = 33;

void put16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}

// "mail.test" becomes 4 mail 4 test 0: a length byte before each label and a zero byte at the end.
QByteArray encodedName(const QString& name) {
    QByteArray out;
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toLatin1();
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

quint16 read16(const QByteArray& in, qsizetype at) {
    return quint16((quint8(in.at(at)) << 8) | quint8(in.at(at + 1)));
}

} // namespace

bool LoopbackDns::listen() {
    // An address of its own per process, so that tests running at once do not meet.
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    for (quint32 attempt = 0; attempt < 32; ++attempt) {
        const quint32 host = 0x7f000000u | (((pid + attempt * 7919u) % 0xfffdu + 2u) << 8) | 53u;
        if (socket_.bind(QHostAddress(host), 53)) {
            connect(&socket_, &QUdpSocket::readyRead, this, [this] { answer(); });
            return true;
        }
        error_ = socket_.errorString();
    }
    return false;
}

void LoopbackDns::answer() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram query = socket_.receiveDatagram();
        const QByteArray in = query.data();
        if (in.size() < 12 || read16(in, 4) != 1)
            continue;
        qsizetype at = 12;
        QStringList labels;
        while (at < in.size() && in.at(at) != 0) {
            const int length = quint8(in.at(at));
            labels << QString::fromLatin1(in.mid(at + 1, length)).toLower();
            at += 1 + length;
        }
        // at is on the name's zero byte here, so that byte, the type and the class need 5 bytes; a
        // label running past the end fails this too.
        if (at + 5 > in.size())
            continue;
        const quint16 type = read16(in, at + 1);
        const QByteArray question = in.mid(12, at + 5 - 12);
        const QString name = labels.join(u'.');
        asked << name;

        const bool known = records_.contains(name);
        const QList<DnsSrv> records = type == kSrv ? records_.value(name) : QList<DnsSrv>();
        QByteArray out;
        put16(out, read16(in, 0)); // the query's id
        // For a query with RD set, a known name gives 0x8580 and an unknown one 0x8583. A known
        // name asked for another type gets no error and zero records.
        put16(out,
              quint16(0x8400 | (read16(in, 2) & 0x0100) | 0x0080 | (known ? 0 : 3))); // QR AA RD RA, NXDOMAIN
        put16(out, 1);
        put16(out, quint16(records.size()));
        put16(out, 0);
        put16(out, 0);
        out.append(question);
        for (const DnsSrv& r : records) {
            put16(out, 0xc00c); // the name of the question
            put16(out, kSrv);
            put16(out, 1);
            put32(out, 60);
            const QByteArray target = encodedName(r.target);
            put16(out, quint16(6 + target.size()));
            put16(out, r.priority);
            put16(out, r.weight);
            put16(out, r.port);
            out.append(target);
        }
        socket_.writeDatagram(out, query.senderAddress(), quint16(query.senderPort()));
    }
}

} // namespace plsr::test
